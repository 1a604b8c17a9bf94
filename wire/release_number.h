// A firmware release as a code block's header and a device record carry it: MAJOR.MINOR.PATCH.
#pragma once

#include <cstdint>

namespace wire {

struct ReleaseNumber {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t patch = 0;

  friend bool operator==(const ReleaseNumber&, const ReleaseNumber&) = default;
};

}  // namespace wire
