#include "report/run_record.h"

#include <algorithm>
#include <charconv>

#include "wire/journal_record.h"

namespace quorvik::report {
namespace {

// Empty text does not count as digits, which makes the callers refuse empty values too.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The flash time as the console prints it: seconds with a decimal fraction.
std::optional<double> ParseSeconds(std::string_view text) {
  // Digits are required on both sides of the point: "12.345" passes, while "12", ".5" and "1.5e3"
  // do not. from_chars alone would accept all of these.
  const auto point = text.find('.');
  if (point == std::string_view::npos || !AllDigits(text.substr(0, point)) ||
      !AllDigits(text.substr(point + 1))) {
    return std::nullopt;
  }
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return seconds;
}

std::optional<int> ParseExitCode(std::string_view text) {
  int code = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  // AllDigits keeps out the minus sign that from_chars accepts for an int. Leading zeros pass, so
  // "007" is 7.
  if (!AllDigits(text) || error != std::errc() || end != text.data() + text.size() || code > 255) {
    return std::nullopt;
  }
  return code;
}

std::optional<std::string> Optional(const EntryField& field) {
  if (field.seen == 0) {
    return std::nullopt;
  }
  return std::string(field.value);
}

}  // namespace

std::optional<UnreadableReason> RunRecordFault(const JournalEntry& entry) {
  const std::pair<const char*, const EntryField*> fields[] = {
      {"_HOSTNAME", &entry.hostname},
      {wire::kReleaseField, &entry.release},
      {wire::kDeviceTypeField, &entry.device_type},
      {wire::kSerialNumberField, &entry.serial_number},
      {wire::kFlashSecondsField, &entry.flash_seconds},
      {wire::kFinalMessageField, &entry.final_message},
      {wire::kExitCodeField, &entry.exit_code},
      {wire::kFailedCallField, &entry.failed_call},
      {"_MACHINE_ID", &entry.machine_id},
      {wire::kGroupIdField, &entry.group_id},
  };
  for (const auto& [name, field] : fields) {
    if (field->seen > 1) {
      return UnreadableReason{std::string(name) + " appears more than once"};
    }
  }
  for (const auto& [name, field] : {fields[0], fields[5], fields[6]}) {
    if (field->seen == 0) {
      return UnreadableReason{std::string(name) + " is missing"};
    }
  }
  const auto exit_code = ParseExitCode(entry.exit_code.value);
  if (!exit_code) {
    return UnreadableReason{"QUORVIK_EXIT_CODE is not a number from 0 to 255"};
  }
  const bool succeeded = entry.final_message.value == kSuccessMessage;
  if (succeeded != (*exit_code == 0)) {
    return UnreadableReason{"QUORVIK_FINAL_MESSAGE and QUORVIK_EXIT_CODE disagree"};
  }
  const bool names_device = entry.serial_number.seen != 0;
  if (names_device && !AllDigits(entry.serial_number.value)) {
    return UnreadableReason{"QUORVIK_SERIAL_NUMBER is not a number"};
  }
  if (names_device != (entry.device_type.seen != 0)) {
    return UnreadableReason{names_device ? "QUORVIK_DEVICE_TYPE is missing"
                                         : "QUORVIK_SERIAL_NUMBER is missing"};
  }
  if (succeeded && !names_device) {
    return UnreadableReason{"a successful run names no device"};
  }
  if (entry.flash_seconds.seen != 0) {
    const auto seconds = ParseSeconds(entry.flash_seconds.value);
    if (!seconds) {
      return UnreadableReason{"QUORVIK_FLASH_SECONDS is not a number of seconds"};
    }
    if (*seconds > kMostFlashSeconds) {
      return UnreadableReason{"QUORVIK_FLASH_SECONDS is more than 1000000 seconds"};
    }
  }
  return std::nullopt;
}

RunRecord ReadRunRecord(const JournalEntry& entry) {
  RunRecord record;
  record.realtime_usec = entry.realtime_usec;
  record.station = entry.hostname.value;
  record.machine_id = entry.machine_id.value;
  record.release = Optional(entry.release);
  record.device_type = Optional(entry.device_type);
  record.serial_number = Optional(entry.serial_number);
  record.flash_seconds = ParseSeconds(entry.flash_seconds.value);
  record.final_message = entry.final_message.value;
  record.exit_code = *ParseExitCode(entry.exit_code.value);
  record.failed_call = Optional(entry.failed_call);
  record.group_id = Optional(entry.group_id);
  record.device_answered = entry.device_status.seen != 0;
  return record;
}

std::optional<RunRecord> ReadFlashBegan(const JournalEntry& entry) {
  for (const EntryField* field : {&entry.hostname, &entry.device_type, &entry.serial_number,
                                  &entry.group_id, &entry.release, &entry.machine_id}) {
    if (field->seen > 1) {
      return std::nullopt;
    }
  }
  if (entry.hostname.seen == 0 || entry.group_id.seen == 0 || entry.device_type.seen == 0 ||
      !AllDigits(entry.serial_number.value)) {
    return std::nullopt;
  }
  RunRecord record;
  record.realtime_usec = entry.realtime_usec;
  record.station = entry.hostname.value;
  record.machine_id = entry.machine_id.value;
  record.release = Optional(entry.release);
  record.device_type = std::string(entry.device_type.value);
  record.serial_number = std::string(entry.serial_number.value);
  record.final_message = kInterruptedMessage;
  record.group_id = std::string(entry.group_id.value);
  record.holds = DeviceHolds::kUnknown;
  return record;
}

}  // namespace quorvik::report
