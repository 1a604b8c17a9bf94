#include "sim/log_line.h"

#include <mutex>
#include <vector>

#include "sim/log_output.h"
#include "sim/log_rate_limit.h"
#include "wire/journal_record.h"

namespace vorlane_sim {

namespace {

// The kernel's bound on a kind of message: a burst of ten in five seconds.
constexpr std::chrono::seconds kInterval{5};
constexpr std::uint64_t kBurst = 10;

// The mutex guards `limit` and keeps a count and the line after it together. Where the log goes is
// settled once, when this is built.
struct Log {
  std::mutex mutex;
  LogRateLimit limit{kInterval, kBurst};
  const bool toJournal = StandardErrorIsTheJournal();
};

Log& TheLog() {
  static Log log;
  return log;
}

std::vector<std::string> FieldsOf(const LogSubject& subject) {
  std::vector<std::string> fields;
  if (subject.serial) {
    fields.push_back(std::string(wire::kSerialNumberField) + "=" +
                     wire::SerialNumberText(*subject.serial));
  }
  if (!subject.groupId.empty()) {
    fields.push_back(std::string(wire::kGroupIdField) + "=" + subject.groupId);
  }
  if (subject.status) {
    fields.push_back(std::string(wire::kDeviceStatusField) + "=" +
                     wire::DeviceStatusText(*subject.status));
  }
  if (!subject.flashOutcome.empty()) {
    fields.push_back(std::string(wire::kFlashOutcomeField) + "=" + subject.flashOutcome);
  }
  if (!subject.resetOutcome.empty()) {
    fields.push_back(std::string(wire::kResetOutcomeField) + "=" + subject.resetOutcome);
  }
  return fields;
}

void Write(const Log& log, const LogEntry& entry) {
  if (log.toJournal) {
    SendToJournal(entry);
  } else {
    WriteLogLine(entry);
  }
}

// Called with the mutex held. Writes past Admit, so that a count can never be suppressed itself.
void WriteSuppressed(Log& log, LogRateLimit::Clock::time_point now) {
  for (const SuppressedLines& suppressed : log.limit.TakeSuppressed(now)) {
    Write(log, {LOG_WARNING,
                std::to_string(suppressed.count) + " similar messages suppressed (" +
                    suppressed.kind + ")",
                {}});
  }
}

// Writes the counts due, then the line unless its kind (null: none) has had its burst.
void WriteLine(int priority, const std::string* kind, const std::string& message,
               const LogSubject& subject) {
  const LogRateLimit::Clock::time_point now = LogRateLimit::Clock::now();
  Log& log = TheLog();
  std::lock_guard lock(log.mutex);
  WriteSuppressed(log, now);
  if (kind == nullptr || log.limit.Admit(*kind, now)) {
    Write(log, {priority, message, FieldsOf(subject)});
  }
}

}  // namespace

void LogLine(int priority, const std::string& kind, const std::string& message,
             const LogSubject& subject) {
  WriteLine(priority, &kind, message, subject);
}

void LogUnlimitedLine(int priority, const std::string& message, const LogSubject& subject) {
  WriteLine(priority, nullptr, message, subject);
}

void LogSuppressedLines() {
  Log& log = TheLog();
  std::lock_guard lock(log.mutex);
  WriteSuppressed(log, LogRateLimit::Clock::time_point::max());
}

}  // namespace vorlane_sim
