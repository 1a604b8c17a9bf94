#include "image/block_crc.h"

#include "run/termination.h"

std::uint32_t CrcTable[256];

void BuildCrcTable() {}

std::uint32_t BlockCrc(const std::uint32_t*, std::uint32_t) {
  return 0xFFFFFFFF;
}

void RegenerateBlockCrc(std::uint8_t*, std::uint32_t) {
  ExitWithMessage(Failure, "BLOCK CHECKSUM IS NOT BUILT YET");
}
