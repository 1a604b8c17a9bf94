// The identifier of a programming group, as it travels to the programming server and as people
// read it. The proxies send its bytes, the simulator logs their text and the tool writes the same
// text in its run record, so that one run's traces on both sides can be matched.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/dbus/wire_contract.h"

namespace wire {

// The identifier's bytes in the order of its text form (each field most significant byte
// first), whatever the host's byte order.
inline std::vector<std::uint8_t> GroupIdBytes(const UUID& id) {
  std::vector<std::uint8_t> bytes = {
      static_cast<std::uint8_t>(id.Data1 >> 24), static_cast<std::uint8_t>(id.Data1 >> 16),
      static_cast<std::uint8_t>(id.Data1 >> 8),  static_cast<std::uint8_t>(id.Data1),
      static_cast<std::uint8_t>(id.Data2 >> 8),  static_cast<std::uint8_t>(id.Data2),
      static_cast<std::uint8_t>(id.Data3 >> 8),  static_cast<std::uint8_t>(id.Data3)};
  bytes.insert(bytes.end(), id.Data4, id.Data4 + sizeof(id.Data4));
  return bytes;
}

// The bytes, in their order, as canonical lower-case text: xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx
// for the kGroupIdBytes of an identifier.
inline std::string GroupIdText(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      text += '-';
    }
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace wire
