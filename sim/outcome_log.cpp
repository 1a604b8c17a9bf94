#include "sim/outcome_log.h"

#include <cstdio>
#include <iostream>

namespace vorlane_sim {

namespace {

void LogOutcome(const DeviceLabel& device, const char* outcome) {
  std::clog << "vorlane-sim: device " << device.index << " (serial " << device.serial << "), "
            << (device.groupId.empty() ? "no group" : "group " + device.groupId) << ": " << outcome
            << std::endl;
}

void LogOutcome(const DeviceLabel& device, const char* action, const char* success,
                const char* failure, std::uint16_t status) {
  char outcome[64];
  if (status == 0) {
    std::snprintf(outcome, sizeof outcome, "%s %s", action, success);
  } else {
    std::snprintf(outcome, sizeof outcome, "%s %s, status 0x%04x", action, failure, status);
  }
  LogOutcome(device, outcome);
}

}  // namespace

void LogFlash(const DeviceLabel& device, std::uint16_t status) {
  LogOutcome(device, "flash", "written", "failed", status);
}

void LogFlashStopped(const DeviceLabel& device, bool begun) {
  LogOutcome(device, begun ? "flash cut short, the simulator stops"
                           : "flash not begun, the simulator stops");
}

void LogReset(const DeviceLabel& device, std::uint16_t status) {
  LogOutcome(device, "reset", "accepted", "refused", status);
}

}  // namespace vorlane_sim
