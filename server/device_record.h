#pragma once

#include <cstddef>
#include <cstdint>

#include "server/server_interfaces.h"

inline constexpr std::size_t kDeviceRecordSize = 1256;

// One device as the server describes it, all bytes as received.
struct DeviceRecord {
  std::uint8_t bytes[kDeviceRecordSize];
};
