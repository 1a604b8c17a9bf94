// Where the simulator's log goes: to the journal as structured entries when standard error is
// the journal (systemd connects a service's so), else to standard error as lines.
#pragma once

#include <string>
#include <vector>

namespace vorlane_sim {

struct LogEntry {
  int priority;                     // syslog's, LOG_ERR to LOG_INFO
  std::string message;              // one line, without the program's name
  std::vector<std::string> fields;  // "NAME=value", for the journal
};

// True when JOURNAL_STREAM names the device and inode of standard error: a program that
// inherits the variable but not the stream (its standard error sent elsewhere) writes lines.
bool StandardErrorIsTheJournal();

// One journal entry: the message, its priority, the program's name and the fields.
void SendToJournal(const LogEntry& entry);

// "<N>vorlane-sim: message" on standard error, N the priority, as systemd and syslog read a
// line's priority. Written with write(2), no stream in between whose error state could outlive
// a failure: a write that fails (a full disk) costs its own line and nothing after it.
void WriteLogLine(const LogEntry& entry);

}  // namespace vorlane_sim
