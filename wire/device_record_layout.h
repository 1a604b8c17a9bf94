// A device record as a programming server describes a device: 1256 bytes, every field
// little-endian at a fixed offset; the bytes no field names are carried along untouched. The
// levels and domains below are what the tool and a server mean by a record's values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wire {

inline constexpr std::size_t kDeviceRecordSize = 1256;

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
// Up to its zero byte, or to the end of the record.
inline constexpr std::size_t kLabel = 168;
}  // namespace record_offset

// The info level of a device whose boot code accepts code programming; above it, the device
// also runs code and its record shows the code version.
inline constexpr std::uint16_t kReadyForCodeLevel = 1000;
inline constexpr std::uint16_t kRunningCodeLevel = 1001;

// Devices of this access domain are opened with the domain access key, never under an identity.
inline constexpr std::uint16_t kKeyedAccessDomain = 29;
// The access level of an identity that may open code programming.
inline constexpr std::uint16_t kCodeProgrammingAccessLevel = 0;

// The device address a code block is written to.
inline constexpr std::uint32_t kCodeFlashAddress = 0x80400000;

}  // namespace wire
