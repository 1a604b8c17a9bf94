// CRC-32/BZIP2 computed a bit at a time, straight from its definition, to check the table-driven
// block checksum against.
#pragma once

#include <cstdint>
#include <span>

inline std::uint32_t Crc32Bzip2(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const std::uint8_t byte : bytes) {
    crc ^= std::uint32_t{byte} << 24;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80000000) != 0 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
  }
  return ~crc;
}

// Whether the last four bytes hold, most significant byte first, the CRC-32/BZIP2 of all the
// bytes before them.
inline bool CarriesCrc32Bzip2(std::span<const std::uint8_t> block) {
  if (block.size() < 4) {
    return false;
  }
  const std::size_t body = block.size() - 4;
  const std::uint32_t stored = std::uint32_t{block[body]} << 24 |
                               std::uint32_t{block[body + 1]} << 16 |
                               std::uint32_t{block[body + 2]} << 8 | block[body + 3];
  return stored == Crc32Bzip2(block.first(body));
}

// Writes the CRC-32/BZIP2 of everything before the last four bytes into them, most significant
// byte first: how an intact block ends.
inline void StampWithCrc32Bzip2(std::span<std::uint8_t> block) {
  const std::uint32_t crc = Crc32Bzip2(block.first(block.size() - 4));
  for (int i = 0; i < 4; ++i) {
    block[block.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  }
}
