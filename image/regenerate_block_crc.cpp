/*
 * Stamps the checksum, then reads the whole block back through BlockCrc to confirm that it gives
 * 0.
 */
#include "image/regenerate_block_crc.h"
#include "image/block_crc.h"
#include "run_end/termination.h"

namespace quorvik::image {

void RegenerateBlockCrc(std::uint8_t* block, std::uint32_t length) {
  StampBlockCrc(block, length);
  if (BlockCrc(block, length / 4) != 0) {
    ExitWithMessage(Failure, "CRC REGENERATION FAILED");
  }
}

}  // namespace quorvik::image
