// Where a device record keeps its fields (little-endian), and reading and writing them.
#pragma once

#include <cstdint>

#include "sim/fleet.h"

namespace record_offset {
inline constexpr std::size_t kLocatorA = 0;
inline constexpr std::size_t kLocatorB = 4;
inline constexpr std::size_t kLocatorC = 8;
inline constexpr std::size_t kDeviceTag = 12;
inline constexpr std::size_t kTypeName = 16;
inline constexpr std::size_t kTypeNameBytes = 32;
inline constexpr std::size_t kBootBranch = 48;
inline constexpr std::size_t kBootVersion = 50;
inline constexpr std::size_t kInfoLevel = 84;
inline constexpr std::size_t kSerialNumber = 88;
inline constexpr std::size_t kAccessDomain = 92;
inline constexpr std::size_t kAccessSubdomain = 94;
inline constexpr std::size_t kCodeVersionMajor = 160;
inline constexpr std::size_t kCodeVersionMinor = 162;
inline constexpr std::size_t kCodeVersionPatch = 164;
inline constexpr std::size_t kLabel = 168;
}  // namespace record_offset

inline std::uint16_t ReadU16(const std::uint8_t* bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

inline std::uint32_t ReadU32(const std::uint8_t* bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(ReadU16(bytes, offset)) |
         static_cast<std::uint32_t>(ReadU16(bytes, offset + 2)) << 16;
}

inline void WriteU16(std::uint8_t* bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void WriteU32(std::uint8_t* bytes, std::size_t offset, std::uint32_t value) {
  WriteU16(bytes, offset, static_cast<std::uint16_t>(value));
  WriteU16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

inline std::int32_t SerialNumberOf(const DeviceRecordBytes& record) {
  return static_cast<std::int32_t>(ReadU32(record.data(), record_offset::kSerialNumber));
}

inline std::uint16_t AccessDomainOf(const DeviceRecordBytes& record) {
  return ReadU16(record.data(), record_offset::kAccessDomain);
}

inline std::uint16_t AccessSubdomainOf(const DeviceRecordBytes& record) {
  return ReadU16(record.data(), record_offset::kAccessSubdomain);
}

inline std::uint32_t DeviceTagOf(const DeviceRecordBytes& record) {
  return ReadU32(record.data(), record_offset::kDeviceTag);
}

inline bool HasLocator(const DeviceRecordBytes& record, std::uint32_t a, std::uint32_t b,
                       std::uint16_t c) {
  return ReadU32(record.data(), record_offset::kLocatorA) == a &&
         ReadU32(record.data(), record_offset::kLocatorB) == b &&
         ReadU16(record.data(), record_offset::kLocatorC) == c;
}
