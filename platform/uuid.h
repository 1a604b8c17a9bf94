#pragma once

#include <cstdint>
#include <vector>

#include "platform/com.h"

using RPC_STATUS = LONG;
inline constexpr RPC_STATUS RPC_S_OK = 0;
inline constexpr RPC_STATUS RPC_S_UUID_NO_ADDRESS = 1739;

// A random (version 4) identifier from the system's random source; RPC_S_UUID_NO_ADDRESS and an
// all-zero identifier when the source fails.
RPC_STATUS UuidCreate(UUID* uuid);

// The identifier's 16 bytes in the order of its text form (each field most significant byte
// first), whatever the host's byte order.
inline std::vector<std::uint8_t> UuidBytes(const UUID& id) {
  std::vector<std::uint8_t> bytes = {
      static_cast<std::uint8_t>(id.Data1 >> 24), static_cast<std::uint8_t>(id.Data1 >> 16),
      static_cast<std::uint8_t>(id.Data1 >> 8),  static_cast<std::uint8_t>(id.Data1),
      static_cast<std::uint8_t>(id.Data2 >> 8),  static_cast<std::uint8_t>(id.Data2),
      static_cast<std::uint8_t>(id.Data3 >> 8),  static_cast<std::uint8_t>(id.Data3)};
  bytes.insert(bytes.end(), id.Data4, id.Data4 + sizeof(id.Data4));
  return bytes;
}
