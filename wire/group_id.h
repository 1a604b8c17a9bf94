// The identifier of a programming group, as it travels to the programming server and as people
// read it. The proxies send its bytes, the simulator logs their text and the tool writes the same
// text in its run record, so that one run's traces on both sides can be matched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace wire {

// The identifier travels as these bytes, in the order of its text form (each field most
// significant byte first), whatever the host's byte order.
inline constexpr std::size_t kGroupIdBytes = 16;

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
