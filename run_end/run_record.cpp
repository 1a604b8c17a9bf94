#include "run_end/run_record.h"

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/system_journal.h"
#include "platform/uuid.h"
#include "run_end/known_failures.h"
#include "wire/group_id.h"
#include "wire/journal_record.h"

namespace quorvik {

namespace {

constexpr char kSyslogIdentifier[] = "quorvik";
// Syslog levels.
constexpr int kInformational = 6;
constexpr int kNotice = 5;
constexpr int kError = 3;
// A bus error's text is the server's or the bus library's: a record keeps a line of it.
constexpr std::size_t kBusErrorMessageLimit = 200;
// The longest name the bus lets an error have.
constexpr std::size_t kBusErrorNameLimit = 255;
// Stands where a run that used or tried the domain access key keeps no answer of the server's
// choosing: the server has the key then, and could spell it, or part of it, in any text or number
// it chose. Neither a bus error's name nor a result code ever looks like this.
constexpr char kLeftOutInAKeyedRun[] = "(left out in a keyed run)";

std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Formatted(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list measuring;
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::string text(static_cast<std::size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  va_end(arguments);
  return text;
}

// Numbers as the console shows them.
std::string VersionText(const CodeVersion& version) {
  return Formatted("%d.%d.%d", version.major, version.minor, version.patch);
}
std::string BootText(const BootCodeVersion& boot) {
  return Formatted("%d.%d", boot.branch, boot.version);
}

// A server's text made fit for a one-line message: every byte that is not printable ASCII
// becomes "?".
std::string Printable(std::string_view text) {
  std::string printable(text);
  for (char& byte : printable) {
    if (byte < ' ' || byte > '~') {
      byte = '?';
    }
  }
  return printable;
}

// One line for a person: how the run ended, on which device, with which release.
std::string Summary(const RunRecord& record, ExitCode code, const char* message) {
  std::string summary = "Programming run ended: " + std::string(message) + " (";
  if (record.device) {
    summary += "device " + Printable(record.device->typeName) + "#" +
               wire::SerialNumberText(record.device->serialNumber) + ", ";
  }
  if (record.carriedRelease) {
    summary += "release " + VersionText(*record.carriedRelease) + ", ";
  }
  return summary + Formatted("exit code %d)", static_cast<int>(code));
}

// "NAME=value" texts of one entry.
class EntryFields {
 public:
  void Add(std::string_view name, std::string_view value) {
    fields_.push_back(std::string(name).append("=").append(value));
  }
  const std::vector<std::string>& Fields() const { return fields_; }

 private:
  std::vector<std::string> fields_;
};

// A keyed run keeps only the results the tool knows by name.
std::string RecordableResult(const RunRecord& record, HRESULT result) {
  if (record.keyedDomain && !IsKnownFailureResult(result)) {
    return kLeftOutInAKeyedRun;
  }
  return Formatted("0x%08x", static_cast<unsigned>(result));
}

// A keyed run keeps only the names the tool knows; any run keeps no more than the bus allows.
std::string RecordableBusErrorName(const RunRecord& record, const BusError& error) {
  if (record.keyedDomain && !IsKnownBusErrorName(error.name)) {
    return kLeftOutInAKeyedRun;
  }
  return Printable(std::string_view(error.name).substr(0, kBusErrorNameLimit));
}

// The message of a bus error as one printable line of bounded length. A keyed run keeps none:
// no text of the server's could be told from one that spells the key.
std::optional<std::string> RecordableBusErrorMessage(const RunRecord& record,
                                                     const BusError& error) {
  if (record.keyedDomain) {
    return std::nullopt;
  }
  return Printable(std::string_view(error.message).substr(0, kBusErrorMessageLimit));
}

// A device's status has no name the tool knows: a keyed run keeps none.
std::string RecordableDeviceStatus(const RunRecord& record, std::uint16_t status) {
  if (record.keyedDomain) {
    return kLeftOutInAKeyedRun;
  }
  return wire::DeviceStatusText(status);
}

void AddFailedCall(const RunRecord& record, EntryFields& entry) {
  const FailedCall& failed = *record.failedCall;
  entry.Add(wire::kFailedCallField, failed.call);
  if (failed.result) {
    entry.Add("QUORVIK_RESULT_CODE", RecordableResult(record, *failed.result));
  }
  if (failed.busError) {
    entry.Add("QUORVIK_BUS_ERROR", RecordableBusErrorName(record, *failed.busError));
    if (const auto message = RecordableBusErrorMessage(record, *failed.busError)) {
      entry.Add("QUORVIK_BUS_ERROR_MESSAGE", *message);
    }
  }
  if (failed.deviceStatus) {
    entry.Add(wire::kDeviceStatusField, RecordableDeviceStatus(record, *failed.deviceStatus));
  }
}

// What the run has learned so far, each fact a field of its own.
void AddWhatTheRunLearned(const RunRecord& record, EntryFields& entry) {
  if (record.streamSha256) {
    entry.Add("QUORVIK_STREAM_SHA256", *record.streamSha256);
  }
  if (record.carriedRelease) {
    entry.Add(wire::kReleaseField, VersionText(*record.carriedRelease));
  }
  if (record.device) {
    entry.Add(wire::kDeviceTypeField, record.device->typeName);
    entry.Add(wire::kSerialNumberField, wire::SerialNumberText(record.device->serialNumber));
    entry.Add("QUORVIK_BOOT_VERSION", BootText(record.device->boot));
    if (record.device->code) {
      entry.Add("QUORVIK_PREVIOUS_CODE_VERSION", VersionText(*record.device->code));
    }
  }
  if (record.identity) {
    entry.Add("QUORVIK_IDENTITY_GROUP", Formatted("%d", record.identity->identityGroup));
    entry.Add("QUORVIK_IDENTITY_ID", Formatted("%d", record.identity->identityId));
  }
  if (record.keyedDomain) {
    entry.Add("QUORVIK_KEYED_DOMAIN", Formatted("%d", *record.keyedDomain));
  }
  if (record.groupId) {
    entry.Add(wire::kGroupIdField, wire::GroupIdText(UuidBytes(*record.groupId)));
  }
  if (record.flashSeconds) {
    entry.Add(wire::kFlashSecondsField, Formatted("%.3f", *record.flashSeconds));
  }
  if (record.failedCall) {
    AddFailedCall(record, entry);
  }
}

std::vector<std::string> RunEndedEntry(const RunRecord& record, ExitCode code,
                                       const char* message) {
  EntryFields entry;
  entry.Add("MESSAGE_ID", wire::kRunEndedMessageId);
  entry.Add("MESSAGE", Summary(record, code, message));
  entry.Add("PRIORITY", Formatted("%d", code == Success ? kInformational : kError));
  entry.Add("SYSLOG_IDENTIFIER", kSyslogIdentifier);
  AddWhatTheRunLearned(record, entry);
  entry.Add(wire::kFinalMessageField, message);
  entry.Add(wire::kExitCodeField, Formatted("%d", static_cast<int>(code)));
  return entry.Fields();
}

// One line for a person: which device is being flashed with which release, in which group.
std::string FlashBeganSummary(const RunRecord& record) {
  std::vector<std::string> facts;
  if (record.device) {
    facts.push_back("device " + Printable(record.device->typeName) + "#" +
                    wire::SerialNumberText(record.device->serialNumber));
  }
  if (record.carriedRelease) {
    facts.push_back("release " + VersionText(*record.carriedRelease));
  }
  if (record.groupId) {
    facts.push_back("group " + wire::GroupIdText(UuidBytes(*record.groupId)));
  }
  std::string summary = "Code flash began";
  for (std::size_t i = 0; i < facts.size(); ++i) {
    summary += (i == 0 ? ": " : ", ") + facts[i];
  }
  return summary;
}

std::vector<std::string> FlashBeganEntry(const RunRecord& record) {
  EntryFields entry;
  entry.Add("MESSAGE_ID", wire::kFlashBeganMessageId);
  entry.Add("MESSAGE", FlashBeganSummary(record));
  entry.Add("PRIORITY", Formatted("%d", kNotice));
  entry.Add("SYSLOG_IDENTIFIER", kSyslogIdentifier);
  AddWhatTheRunLearned(record, entry);
  return entry.Fields();
}

}  // namespace

RunRecord& ThisRunRecord() {
  static RunRecord record;
  return record;
}

void SendFlashBeganRecord() {
  SendJournalEntry(FlashBeganEntry(ThisRunRecord()));
}

void SendRunRecord(ExitCode code, const char* message) {
  SendJournalEntry(RunEndedEntry(ThisRunRecord(), code, message));
}

}  // namespace quorvik
