#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "filebytes/little_endian.h"
#include "server_steps/server_interfaces.h"
#include "wire/device_record_layout.h"

namespace quorvik {

// One device as the server describes it, all bytes as received. The fields the tool reads are
// decoded from their offsets on each access; every other byte is carried along untouched.
struct DeviceRecord {
  std::uint8_t bytes[wire::kDeviceRecordSize];

  DeviceLocator locator() const {
    return {Read32(wire::record_offset::kLocatorA), Read32(wire::record_offset::kLocatorB),
            Read16(wire::record_offset::kLocatorC)};
  }
  std::uint32_t deviceTag() const { return Read32(wire::record_offset::kDeviceTag); }
  // Up to its zero byte, or all 32 bytes when the server sent none.
  std::string_view typeName() const {
    return Text(wire::record_offset::kTypeName, wire::record_offset::kTypeNameBytes);
  }
  std::uint16_t bootBranch() const { return Read16(wire::record_offset::kBootBranch); }
  std::uint16_t bootVersion() const { return Read16(wire::record_offset::kBootVersion); }
  std::uint16_t infoLevel() const { return Read16(wire::record_offset::kInfoLevel); }
  std::int32_t serialNumber() const {
    return static_cast<std::int32_t>(Read32(wire::record_offset::kSerialNumber));
  }
  std::uint16_t accessDomain() const { return Read16(wire::record_offset::kAccessDomain); }
  std::uint16_t accessSubdomain() const { return Read16(wire::record_offset::kAccessSubdomain); }
  std::uint16_t codeVersionMajor() const { return Read16(wire::record_offset::kCodeVersionMajor); }
  std::uint16_t codeVersionMinor() const { return Read16(wire::record_offset::kCodeVersionMinor); }
  std::uint16_t codeVersionPatch() const { return Read16(wire::record_offset::kCodeVersionPatch); }
  // Up to its zero byte, or to the end of the record when the server sent none.
  std::string_view label() const {
    return Text(wire::record_offset::kLabel, wire::kDeviceRecordSize - wire::record_offset::kLabel);
  }

 private:
  std::uint16_t Read16(std::size_t offset) const {
    return filebytes::ReadLittleEndian16(bytes + offset);
  }
  std::uint32_t Read32(std::size_t offset) const {
    return filebytes::ReadLittleEndian32(bytes + offset);
  }
  std::string_view Text(std::size_t offset, std::size_t fieldSize) const {
    const char* text = reinterpret_cast<const char*>(bytes + offset);
    const void* end = std::memchr(text, 0, fieldSize);
    return {text, end == nullptr ? fieldSize
                                 : static_cast<std::size_t>(static_cast<const char*>(end) - text)};
  }
};

}  // namespace quorvik
