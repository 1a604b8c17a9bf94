/*
 * Checks a code block's trailing checksum and its length, and reads the release from its header.
 * The checksum goes through a 256-entry table built on first use, one byte per step.
 */
#include "sim/code_block_check.h"

#include <array>

#include "wire/code_block_layout.h"

namespace vorlane_sim {

namespace {

// Most significant bit first, polynomial 0x04C11DB7.
std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i << 24;
    // Shifts the byte out one bit at a time: for i = 1 seven shifts reach 0x80000000, and the
    // eighth carries that bit out and leaves 0x04C11DB7.
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x80000000u) != 0 ? (value << 1) ^ 0x04C11DB7u : value << 1;
    }
    table[i] = value;
  }
  return table;
}

std::uint32_t Crc32Bzip2(const std::uint8_t* bytes, std::size_t count) {
  static const std::array<std::uint32_t, 256> table = MakeCrcTable();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < count; ++i) {
    crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xFFu];
  }
  return ~crc;
}

}  // namespace

bool IsBlockIntact(std::span<const std::uint8_t> block) {
  // Without this, the subtraction below would wrap for a block under four bytes.
  if (block.size() < 4) {
    return false;
  }
  const std::size_t body = block.size() - 4;
  const std::uint32_t stored = static_cast<std::uint32_t>(block[body]) << 24 |
                               static_cast<std::uint32_t>(block[body + 1]) << 16 |
                               static_cast<std::uint32_t>(block[body + 2]) << 8 | block[body + 3];
  return Crc32Bzip2(block.data(), body) == stored;
}

bool IsCodeBlockLength(std::size_t length) {
  return length % 4 == 0 && length > sizeof(wire::CodeBlockHeader);
}

// The header is read through a bare pointer, so the caller must have made sure that the block is
// long enough, as IsCodeBlockLength does.
wire::ReleaseNumber ReleaseOfBlock(std::span<const std::uint8_t> block) {
  const wire::CodeBlockHeader header = wire::ReadCodeBlockHeader(block.data());
  return {header.releaseMajor, header.releaseMinor, header.releasePatch};
}

}  // namespace vorlane_sim
