/*
 * Words the outcome of each flash and reset as a log line. The public functions choose the words;
 * one LogOutcome overload picks priority and text by whether the status is zero, and the other
 * adds the device's index, serial number and group and calls LogLine.
 */
#include "sim/outcome_log.h"

#include <cstdio>

#include "sim/log_line.h"

namespace vorlane_sim {

namespace {

// Each device's outcomes are bounded on their own: a client that floods one device with calls it
// refuses hides nothing of the others'.
void LogOutcome(int priority, const std::string& kind, const DeviceLabel& device,
                const std::string& outcome, std::optional<std::uint16_t> status) {
  LogLine(priority, kind + " on device " + std::to_string(device.index),
          "device " + std::to_string(device.index) + " (serial " + std::to_string(device.serial) +
              "), " + (device.groupId.empty() ? "no group" : "group " + device.groupId) + ": " +
              outcome,
          {device.serial, device.groupId, status});
}

// With "flash", "failed" and status 0x12, the kind is "flash failed" and the text ends in "flash
// failed, status 0x0012". The status stays out of the kind, so failures with different statuses
// share one.
void LogOutcome(const DeviceLabel& device, const std::string& action, const char* success,
                const char* failure, std::uint16_t status) {
  if (status == 0) {
    const std::string succeeded = action + " " + success;
    LogOutcome(LOG_INFO, succeeded, device, succeeded, status);
    return;
  }
  char statusText[16];
  std::snprintf(statusText, sizeof statusText, "0x%04x", status);
  const std::string failed = action + " " + failure;
  LogOutcome(LOG_WARNING, failed, device, failed + ", status " + statusText, status);
}

}  // namespace

void LogFlash(const DeviceLabel& device, std::uint16_t status) {
  LogOutcome(device, "flash", "written", "failed", status);
}

void LogFlashStopped(const DeviceLabel& device, bool begun) {
  // Both cases have the same kind and carry no status; only the text tells them apart.
  LogOutcome(
      LOG_WARNING, "flash stopped", device,
      begun ? "flash cut short, the simulator stops" : "flash not begun, the simulator stops",
      std::nullopt);
}

void LogReset(const DeviceLabel& device, std::uint16_t status) {
  LogOutcome(device, "reset", "accepted", "refused", status);
}

}  // namespace vorlane_sim
