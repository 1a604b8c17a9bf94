// Server records and the code block are little-endian whatever the host; fields are read and
// written byte by byte, never through a cast of the buffer.
#pragma once

#include <cstdint>

namespace filebytes {

inline std::uint16_t ReadLittleEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t ReadLittleEndian32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

inline void WriteLittleEndian16(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void WriteLittleEndian32(std::uint8_t* bytes, std::uint32_t value) {
  WriteLittleEndian16(bytes, static_cast<std::uint16_t>(value));
  WriteLittleEndian16(bytes + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace filebytes
