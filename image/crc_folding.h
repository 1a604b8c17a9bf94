// The block checksum's fast path: carry-less multiplication folds the data 64 bytes at a time,
// leaving 16 bytes for the table to finish. Same results as the table on every input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvik::image {

// Whether this processor can take the fast path.
bool CrcFoldingAvailable();

// The CRC register (polynomial 0x04C11DB7, most significant bit first, no final inversion)
// after `length` more bytes, starting from `crc`. Needs CrcFoldingAvailable() and the table.
std::uint32_t FoldCrc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);

// The same, one byte at a time through the table.
std::uint32_t TableCrc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);

}  // namespace quorvik::image
