#include "run_end/run_record.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/system_journal.h"
#include "platform/uuid.h"
#include "wire/group_id.h"

namespace quorvik {

namespace {

// "A programming run ended": the same for every run of every build, so that a station's runs
// are found by it and the catalog explains them.
constexpr char kRunEndedMessageId[] = "a57c9868750b4d10b5d4189164f27518";
constexpr char kSyslogIdentifier[] = "quorvik";
// Syslog levels.
constexpr int kInformational = 6;
constexpr int kError = 3;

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
std::string SerialNumberText(std::int32_t serialNumber) {
  return Formatted("%04d", serialNumber);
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
               SerialNumberText(record.device->serialNumber) + ", ";
  }
  if (record.carriedRelease) {
    summary += "release " + VersionText(*record.carriedRelease) + ", ";
  }
  return summary + Formatted("exit code %d)", static_cast<int>(code));
}

std::vector<std::string> RunRecordEntry(const RunRecord& record, ExitCode code,
                                        const char* message) {
  std::vector<std::string> fields;
  const auto add = [&fields](std::string_view name, std::string_view value) {
    fields.push_back(std::string(name).append("=").append(value));
  };
  add("MESSAGE_ID", kRunEndedMessageId);
  add("MESSAGE", Summary(record, code, message));
  add("PRIORITY", Formatted("%d", code == Success ? kInformational : kError));
  add("SYSLOG_IDENTIFIER", kSyslogIdentifier);
  if (record.carriedRelease) {
    add("QUORVIK_RELEASE", VersionText(*record.carriedRelease));
  }
  if (record.device) {
    add("QUORVIK_DEVICE_TYPE", record.device->typeName);
    add("QUORVIK_SERIAL_NUMBER", SerialNumberText(record.device->serialNumber));
    add("QUORVIK_BOOT_VERSION", BootText(record.device->boot));
    if (record.device->code) {
      add("QUORVIK_PREVIOUS_CODE_VERSION", VersionText(*record.device->code));
    }
  }
  if (record.identity) {
    add("QUORVIK_IDENTITY_GROUP", Formatted("%d", record.identity->identityGroup));
    add("QUORVIK_IDENTITY_ID", Formatted("%d", record.identity->identityId));
  }
  if (record.keyedDomain) {
    add("QUORVIK_KEYED_DOMAIN", Formatted("%d", *record.keyedDomain));
  }
  if (record.groupId) {
    add("QUORVIK_GROUP_UUID", wire::GroupIdText(UuidBytes(*record.groupId)));
  }
  if (record.flashSeconds) {
    add("QUORVIK_FLASH_SECONDS", Formatted("%.3f", *record.flashSeconds));
  }
  add("QUORVIK_FINAL_MESSAGE", message);
  add("QUORVIK_EXIT_CODE", Formatted("%d", static_cast<int>(code)));
  return fields;
}

}  // namespace

RunRecord& ThisRunRecord() {
  static RunRecord record;
  return record;
}

void SendRunRecord(ExitCode code, const char* message) {
  SendJournalEntry(RunRecordEntry(ThisRunRecord(), code, message));
}

}  // namespace quorvik
