#include "sim/outcome_log.h"

#include "sim/device_status.h"
#include "sim/log_line.h"
#include "wire/journal_record.h"

namespace vorlane_sim {

namespace {

std::string Described(const DeviceLabel& device, const std::string& outcome) {
  return "device " + std::to_string(device.index) + " (serial " + std::to_string(device.serial) +
         "), " + (device.groupId.empty() ? "no group" : "group " + device.groupId) + ": " + outcome;
}

LogSubject SubjectOf(const DeviceLabel& device, std::optional<std::uint16_t> status,
                     const char* flashOutcome = "", const char* resetOutcome = "") {
  return {device.serial, device.groupId, status, flashOutcome, resetOutcome};
}

int PriorityOf(std::uint16_t status) {
  return status == kAccepted ? LOG_INFO : LOG_WARNING;
}

// "ACTION SUCCESS", or "ACTION FAILURE, status 0xNNNN".
std::string OutcomeText(const std::string& action, const char* success, const char* failure,
                        std::uint16_t status) {
  if (status == kAccepted) {
    return action + " " + success;
  }
  return action + " " + failure + ", status " + wire::DeviceStatusText(status);
}

// Each device's outcomes are bounded on their own: a client that floods one device with calls it
// refuses hides nothing of the others'.
void LogBoundedOutcome(int priority, const std::string& kind, const DeviceLabel& device,
                       const std::string& outcome, const LogSubject& subject) {
  LogLine(priority, kind + " on device " + std::to_string(device.index), Described(device, outcome),
          subject);
}

}  // namespace

void LogFlash(const DeviceLabel& device, std::uint16_t status) {
  const std::string outcome = OutcomeText("flash", "written", "failed", status);
  if (status == kAccepted || status == kWriteFailed) {
    // The device was written: the server's half of a run's record, which no refusal may crowd
    // out. Each such flash waits for the state folder's writes, so no client makes them at will.
    LogUnlimitedLine(
        PriorityOf(status), Described(device, outcome),
        SubjectOf(device, status,
                  status == kAccepted ? wire::kFlashWritten : wire::kFlashWriteFailed));
    return;
  }
  LogBoundedOutcome(LOG_WARNING, "flash refused", device, outcome, SubjectOf(device, status));
}

void LogFlashStopped(const DeviceLabel& device, bool begun) {
  if (begun) {
    // As a written flash's outcome: the device was written, and holds part of the block.
    LogUnlimitedLine(LOG_WARNING, Described(device, "flash cut short, the simulator stops"),
                     SubjectOf(device, std::nullopt, wire::kFlashCutShort));
    return;
  }
  LogBoundedOutcome(LOG_WARNING, "flash stopped", device, "flash not begun, the simulator stops",
                    SubjectOf(device, std::nullopt));
}

void LogStoppedWithoutReset(const DeviceLabel& device, const std::string& client) {
  LogUnlimitedLine(
      LOG_NOTICE,
      Described(device, client + " asked for no reset after its flash: stopping without it"),
      SubjectOf(device, std::nullopt, wire::kFlashWrittenNotReset));
}

void LogNoShutdownLock(const DeviceLabel& device, const std::string& missing, bool written) {
  if (written) {
    LogUnlimitedLine(LOG_WARNING,
                     Described(device, "writing without a shutdown lock (" + missing + ")"),
                     SubjectOf(device, std::nullopt));
    return;
  }
  LogBoundedOutcome(LOG_WARNING, "flash refused without a shutdown lock", device,
                    "flash refused, no shutdown lock (" + missing + ")",
                    SubjectOf(device, std::nullopt));
}

void LogReset(const DeviceLabel& device, std::uint16_t status) {
  // A device accepts one reset of a flash its client made; a client that floods it with resets
  // crowds out only its own group's.
  const bool accepted = status == kAccepted;
  LogBoundedOutcome(
      PriorityOf(status), accepted ? "reset accepted" : "reset refused", device,
      OutcomeText("reset", "accepted", "refused", status),
      SubjectOf(device, status, "", accepted ? wire::kResetAccepted : wire::kResetRefused));
}

}  // namespace vorlane_sim
