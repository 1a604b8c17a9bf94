// One run record as the report reads it: the fields it counts on, checked for their form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvik::report {

inline constexpr std::string_view kSuccessMessage = "PROGRAMMING SUCCESSFUL";
// The report's own final message, in lower case as no message of the tool's is, for a run whose
// flash began and whose end is on no record: it was killed or its station went down.
inline constexpr std::string_view kInterruptedMessage = "interrupted during the flash";
// The server call that writes the device.
inline constexpr std::string_view kFlashCall = "ProgramCodeFlash";
// The longest flash time a record can give, over eleven days and far beyond any flash: one
// longer is damage. Up to it, a time in milliseconds fits 32 bits.
inline constexpr double kMostFlashSeconds = 1000000;

// The fields of one journal entry that the report reads, as they were stored: views of texts
// kept by whoever read the entry. A field that appears more than once is a damaged record, so
// each keeps how often it was seen.
struct EntryField {
  std::string_view value;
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
  EntryField message_id;
  EntryField group_id;
  EntryField device_status;
  EntryField flash_outcome;
  EntryField reset_outcome;
  EntryField systemd_unit;
  EntryField transport;
};

// What a run's device holds where the run's own entry cannot tell: its flash was interrupted, or
// the run lost its server during the flash call and only the server's log knows the outcome.
enum class DeviceHolds {
  kAsTheRunTells,  // the run's release when its flash completed, else what it held before
  kTheRelease,     // the server wrote the run's release into it
  kUnknown,        // the new code, part of it or the old: it must be programmed again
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
  std::optional<std::string> group_id;
  // The device's own answer to the call that failed (QUORVIK_DEVICE_STATUS): the run knows then
  // what its flash did.
  bool device_answered = false;
  DeviceHolds holds = DeviceHolds::kAsTheRunTells;
  // The station's programming server logged the run's flash written and its device's reset
  // accepted, in its group on its machine: fields of its entries that only the journal sets say
  // they are the server's, where any program may send the tool's entries. Asked of successes
  // only: a failure, the server's or not, can only lower the yield.
  bool confirmed = false;

  bool ReachedDevice() const { return serial_number.has_value(); }
  // In no number of the report's, since any program may tell of a success.
  bool UnconfirmedSuccess() const { return Succeeded() && !confirmed; }
  bool Succeeded() const { return final_message == kSuccessMessage; }
  // The device may have been written: the flash completed, or its call failed.
  bool FlashBegan() const { return flash_seconds || failed_call == kFlashCall; }
  // The flash call failed without the device's answer: the bus or the server went away.
  bool FlashOutcomeUnknown() const {
    return !flash_seconds && failed_call == kFlashCall && !device_answered;
  }
};

// Why an entry of the run kind could not be read, in a few words that name the field.
struct UnreadableReason {
  std::string text;
};

// Why the entry of a run's end cannot be read, if it cannot.
std::optional<UnreadableReason> RunRecordFault(const JournalEntry& entry);
// The run of an entry of a run's end in which RunRecordFault finds no fault.
RunRecord ReadRunRecord(const JournalEntry& entry);

// The run a flash's entry tells of, should its end be on no record: interrupted during the
// flash. None when the entry names no group to pair it by, or no device (then it is no flash of
// the tool's, or a damaged one).
std::optional<RunRecord> ReadFlashBegan(const JournalEntry& entry);

}  // namespace quorvik::report
