// The tool's last check of the block before it is flashed, once its header has been stamped.
#pragma once

#include <cstdint>

namespace quorvik::image {

// Stamps the block's checksum word and ends the run when the block then does not check to 0.
void RegenerateBlockCrc(std::uint8_t* block, std::uint32_t length);

}  // namespace quorvik::image
