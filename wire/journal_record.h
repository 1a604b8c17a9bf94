// The contract of the entries that a run and a programming server leave in the system journal:
// the message identifiers, the names of the fields and the form of their values. The tool writes
// them, the simulator writes the server's half with the same names and forms, and the report
// reads both: one run's entries on either side are matched by these texts alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace wire {

// They are the same for every run of every build, so that a station's runs are found by them
// and the catalog (dist/quorvik.catalog) explains them.
// "A programming run ended": sent when the run ends through its final message.
inline constexpr char kRunEndedMessageId[] = "a57c9868750b4d10b5d4189164f27518";
// "A code flash began": sent just before the flash call, so that a flash whose run never reached
// its final message is on record too.
inline constexpr char kFlashBeganMessageId[] = "f7394b3dcae149a29e1822d2bab472d8";

inline constexpr char kReleaseField[] = "QUORVIK_RELEASE";
inline constexpr char kDeviceTypeField[] = "QUORVIK_DEVICE_TYPE";
inline constexpr char kSerialNumberField[] = "QUORVIK_SERIAL_NUMBER";
// In the text form of wire::GroupIdText.
inline constexpr char kGroupIdField[] = "QUORVIK_GROUP_UUID";
inline constexpr char kDeviceStatusField[] = "QUORVIK_DEVICE_STATUS";
inline constexpr char kFlashSecondsField[] = "QUORVIK_FLASH_SECONDS";
inline constexpr char kFinalMessageField[] = "QUORVIK_FINAL_MESSAGE";
inline constexpr char kExitCodeField[] = "QUORVIK_EXIT_CODE";
inline constexpr char kFailedCallField[] = "QUORVIK_FAILED_CALL";

// The server's entry of what a flash left in its device, one of the values below: the report's
// word on a run that ended without knowing it.
inline constexpr char kFlashOutcomeField[] = "QUORVIK_FLASH_OUTCOME";
// The device holds the block and was not reset yet.
inline constexpr char kFlashWritten[] = "written";
// The server stopped before the client's reset: the device holds the block, not yet run.
inline constexpr char kFlashWrittenNotReset[] = "written-not-reset";
// Writing began and failed, or was cut short: the device holds part of the block.
inline constexpr char kFlashWriteFailed[] = "write-failed";
inline constexpr char kFlashCutShort[] = "cut-short";

// The server's entry of a reset it was asked for, and whether the device accepted it, one of the
// values below: with a flash written in the same group, what makes a run's success the server's.
inline constexpr char kResetOutcomeField[] = "QUORVIK_RESET_OUTCOME";
inline constexpr char kResetAccepted[] = "accepted";
inline constexpr char kResetRefused[] = "refused";

// Four digits at least, as the tool's device lines show a serial number: "0042".
inline std::string SerialNumberText(std::int32_t serialNumber) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", serialNumber);
  return text;
}

// A device's status in four hexadecimal digits: "0x0205".
inline std::string DeviceStatusText(std::uint16_t status) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", status);
  return text;
}

}  // namespace wire
