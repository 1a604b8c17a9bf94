// Code blocks for tests, laid out byte by byte at the offsets of the block format, so that the
// tool's own reading of the header is checked against them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/image/crc32_bzip2.h"

using Bytes = std::vector<std::uint8_t>;

inline void PutLittleEndian(Bytes& block, std::size_t offset, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) {
    block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// A block of `length` bytes that the tool accepts: release 1.7.3 for boot code 4.28, a body of
// varied bytes and an intact checksum word.
inline Bytes ValidCodeBlock(std::uint32_t length) {
  Bytes block(length);
  for (std::size_t i = 92; i < length; ++i) {
    block[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
  }
  PutLittleEndian(block, 0, 0xC0DE, 2);
  PutLittleEndian(block, 2, 1, 2);
  PutLittleEndian(block, 4, 0x80400000, 4);
  PutLittleEndian(block, 8, 0x80400000 + length - 1, 4);
  std::memcpy(block.data() + 16, "R7", 2);
  PutLittleEndian(block, 48, 92, 2);
  block[50] = 1;
  block[51] = 2;
  PutLittleEndian(block, 74, 1, 2);
  PutLittleEndian(block, 76, 7, 2);
  PutLittleEndian(block, 78, 3, 2);
  PutLittleEndian(block, 80, 4, 2);
  PutLittleEndian(block, 82, 28, 2);
  StampWithCrc32Bzip2(block);
  return block;
}
