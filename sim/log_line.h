// The simulator's log: one line for each thing worth telling, with its priority and, for a
// device's flash or reset, the facts as fields of their own, so that one journal match finds the
// tool's record of a run and the simulator's lines of it. Lines of one kind are rate-limited, but
// for those that no flood of other lines may hide.
#pragma once

#include <syslog.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vorlane_sim {

// What a line is about, as fields of its journal entry named as the tool's record names them.
struct LogSubject {
  std::optional<std::int32_t> serial;
  std::string groupId;  // in the text form of the tool's record; empty when there is none
  std::optional<std::uint16_t> status;
  // What a flash left in the device, one of wire's flash outcomes; empty when the line tells none.
  std::string flashOutcome;
  // Whether the device accepted a reset, one of wire's reset outcomes; empty when no reset.
  std::string resetOutcome;
};

// Logs `message` (one line, without the program's name) with `priority` (LOG_ERR to LOG_INFO).
// `kind` names the kind of line for the rate limit and in the count of lines left out: a fixed
// text, never one a client chose, so that the kinds stay few. Safe from any thread.
void LogLine(int priority, const std::string& kind, const std::string& message,
             const LogSubject& subject = {});

// Logs `message` as LogLine does, but never leaves it out: for a line whose number no client can
// raise at will, and which a run's record needs.
void LogUnlimitedLine(int priority, const std::string& message, const LogSubject& subject);

// Tells the counts of lines left out that are not told yet: before the simulator ends.
void LogSuppressedLines();

}  // namespace vorlane_sim
