// The verdicts the simulated devices give (a ServerStatus on the wire); 0 is success.
#pragma once

#include <cstdint>

namespace vorlane_sim {

enum DeviceStatus : std::uint16_t {
  kAccepted = 0,
  kGroupBusy = 0x0101,  // another client holds the group, or a flash is being written
  kWrongDeviceTag = 0x0102,
  kGroupNotHeld = 0x0103,  // the caller does not hold the device's group
  kWrongAddress = 0x0201,
  kWrongLength = 0x0202,  // not the bytes sent, not whole words, too short or too long
  kBadChecksum = 0x0203,
  kWriteFailed = 0x0204,  // the flash could not be stored
  // Nothing was written: no lock held off the machine's shutdown for the write.
  kNoShutdownLock = 0x0205,
};

}  // namespace vorlane_sim
