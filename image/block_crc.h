#pragma once

#include <cstdint>

// Byte-reversed entries of the most-significant-bit-first table for 0x04C11DB7.
extern std::uint32_t CrcTable[256];

void BuildCrcTable();

// 0 when the `n` little-endian words at `words` are an intact block; 0xFFFFFFFF for n = 0.
std::uint32_t BlockCrc(const std::uint32_t* words, std::uint32_t n);

// Rewrites the last word of `block` so that the block checks to 0; ends the run when it does
// not. `length` is a multiple of 4, at least 4.
void RegenerateBlockCrc(std::uint8_t* block, std::uint32_t length);
