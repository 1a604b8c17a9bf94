#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "server/little_endian.h"
#include "server/server_interfaces.h"

inline constexpr std::size_t kDeviceRecordSize = 1256;

// One device as the server describes it, all bytes as received. The fields the tool reads are
// decoded from their offsets on each access; every other byte is carried along untouched.
struct DeviceRecord {
  std::uint8_t bytes[kDeviceRecordSize];

  DeviceLocator locator() const {
    return {ReadLittleEndian32(bytes + 0), ReadLittleEndian32(bytes + 4),
            ReadLittleEndian16(bytes + 8)};
  }
  std::uint32_t deviceTag() const { return ReadLittleEndian32(bytes + 12); }
  // Up to its zero byte, or all 32 bytes when the server sent none.
  std::string_view typeName() const { return Text(16, 32); }
  std::uint16_t bootBranch() const { return ReadLittleEndian16(bytes + 48); }
  std::uint16_t bootVersion() const { return ReadLittleEndian16(bytes + 50); }
  std::uint16_t infoLevel() const { return ReadLittleEndian16(bytes + 84); }
  std::int32_t serialNumber() const {
    return static_cast<std::int32_t>(ReadLittleEndian32(bytes + 88));
  }
  std::uint16_t accessDomain() const { return ReadLittleEndian16(bytes + 92); }
  std::uint16_t accessSubdomain() const { return ReadLittleEndian16(bytes + 94); }
  std::uint16_t codeVersionMajor() const { return ReadLittleEndian16(bytes + 160); }
  std::uint16_t codeVersionMinor() const { return ReadLittleEndian16(bytes + 162); }
  std::uint16_t codeVersionPatch() const { return ReadLittleEndian16(bytes + 164); }
  // Up to its zero byte, or to the end of the record when the server sent none.
  std::string_view label() const { return Text(168, kDeviceRecordSize - 168); }

 private:
  std::string_view Text(std::size_t offset, std::size_t fieldSize) const {
    const char* text = reinterpret_cast<const char*>(bytes + offset);
    const void* end = std::memchr(text, 0, fieldSize);
    return {text, end == nullptr ? fieldSize
                                 : static_cast<std::size_t>(static_cast<const char*>(end) - text)};
  }
};
