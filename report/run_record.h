// One run record as the report reads it: the fields it counts on, checked for their form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorvik::report {

inline constexpr std::string_view kSuccessMessage = "PROGRAMMING SUCCESSFUL";
// The longest flash time a record can give, over eleven days and far beyond any flash: one
// longer is damage. Up to it, a time in milliseconds fits 32 bits.
inline constexpr double kMostFlashSeconds = 1000000;

// The fields of one journal entry that the report reads, as they were stored. A field that
// appears more than once is a damaged record, so each keeps how often it was seen.
struct EntryField {
  std::string value;
  int seen = 0;
};

struct JournalEntry {
  std::uint64_t realtime_usec = 0;
  EntryField hostname;
  EntryField release;
  EntryField device_type;
  EntryField serial_number;
  EntryField flash_seconds;
  EntryField final_message;
  EntryField exit_code;
  EntryField failed_call;
  EntryField machine_id;
};

struct RunRecord {
  std::uint64_t realtime_usec = 0;
  // A station is a machine (empty when the record names none), shown by its host name: machines
  // made from one image may share that name.
  std::string station;
  std::string machine_id;
  std::optional<std::string> release;
  // A device was chosen: the run reached one, and the record names it by type and serial number.
  std::optional<std::string> device_type;
  std::optional<std::string> serial_number;
  std::optional<double> flash_seconds;
  std::string final_message;
  int exit_code = 0;
  std::optional<std::string> failed_call;

  bool ReachedDevice() const { return serial_number.has_value(); }
  bool Succeeded() const { return final_message == kSuccessMessage; }
};

// Why an entry of the run kind could not be read, in a few words that name the field.
struct UnreadableReason {
  std::string text;
};

std::variant<RunRecord, UnreadableReason> ReadRunRecord(const JournalEntry& entry);

}  // namespace quorvik::report
