#pragma once

#include <cstdint>

namespace quorvik::image {

// Byte-reversed entries of the most-significant-bit-first table for 0x04C11DB7.
extern std::uint32_t CrcTable[256];

void BuildCrcTable();

// 0 when the `n` words at `words` are an intact block; 0xFFFFFFFF for n = 0. Each word is read
// as its four bytes least significant first, whatever the host's byte order, so `words` needs
// no particular alignment.
std::uint32_t BlockCrc(const void* words, std::uint32_t n);

// The same, four table look-ups per word; BlockCrc takes a faster path where the processor
// has one, with identical results.
std::uint32_t TableDrivenBlockCrc(const void* words, std::uint32_t n);

// Writes the checksum word, the last of the block, so that the block checks to 0: the
// CRC-32/BZIP2 of the bytes before it, most significant byte first. `length` is a multiple of
// 4, at least 4.
void StampBlockCrc(std::uint8_t* block, std::uint32_t length);

}  // namespace quorvik::image
