// Reading and writing a device record's fields where the contract places them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filebytes/little_endian.h"
#include "sim/fleet.h"
#include "wire/device_record_layout.h"

namespace vorlane_sim {

// The offset counts bytes and is not checked: the caller must have two bytes left there. The low
// byte comes first, so 0x34 0x12 reads as 0x1234.
inline std::uint16_t ReadU16(const std::uint8_t* bytes, std::size_t offset) {
  return filebytes::ReadLittleEndian16(bytes + offset);
}

inline std::uint32_t ReadU32(const std::uint8_t* bytes, std::size_t offset) {
  return filebytes::ReadLittleEndian32(bytes + offset);
}

inline void WriteU16(std::uint8_t* bytes, std::size_t offset, std::uint16_t value) {
  filebytes::WriteLittleEndian16(bytes + offset, value);
}

inline void WriteU32(std::uint8_t* bytes, std::size_t offset, std::uint32_t value) {
  filebytes::WriteLittleEndian32(bytes + offset, value);
}

// The field is read unsigned and reinterpreted as signed, so stored bytes FF FF FF FF give -1.
// FileStem builds file names from this signed value.
inline std::int32_t SerialNumberOf(const DeviceRecordBytes& record) {
  return static_cast<std::int32_t>(ReadU32(record.data(), wire::record_offset::kSerialNumber));
}

inline std::uint16_t AccessDomainOf(const DeviceRecordBytes& record) {
  return ReadU16(record.data(), wire::record_offset::kAccessDomain);
}

inline std::uint16_t AccessSubdomainOf(const DeviceRecordBytes& record) {
  return ReadU16(record.data(), wire::record_offset::kAccessSubdomain);
}

inline std::uint32_t DeviceTagOf(const DeviceRecordBytes& record) {
  return ReadU32(record.data(), wire::record_offset::kDeviceTag);
}

// All three parts must match; a record that differs in just one is another device. FileStem uses
// the same three fields to tell apart devices that share a serial number.
inline bool HasLocator(const DeviceRecordBytes& record, std::uint32_t a, std::uint32_t b,
                       std::uint16_t c) {
  return ReadU32(record.data(), wire::record_offset::kLocatorA) == a &&
         ReadU32(record.data(), wire::record_offset::kLocatorB) == b &&
         ReadU16(record.data(), wire::record_offset::kLocatorC) == c;
}

}  // namespace vorlane_sim
