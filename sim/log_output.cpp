/*
 * Delivers a finished log entry in one of two forms and tells which one fits the process. The
 * journal form carries the entry's extra fields; the line form has no place for them and drops
 * them.
 */
#include "sim/log_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "filebytes/write_all.h"
#include "platform/system_journal.h"

namespace vorlane_sim {

namespace {

constexpr const char* kProgram = "vorlane-sim";

}  // namespace

bool StandardErrorIsTheJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  std::uintmax_t device = 0;
  std::uintmax_t inode = 0;
  char after = 0;
  // The trailing %c catches leftovers: "8:1234" converts two items and is accepted, "8:1234x"
  // converts three and is not. Anything unset or malformed falls back to plain lines.
  if (stream == nullptr ||
      std::sscanf(stream, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &after) != 2) {
    return false;
  }
  struct stat status {};
  return fstat(STDERR_FILENO, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

void SendToJournal(const LogEntry& entry) {
  std::vector<std::string> fields = {"MESSAGE=" + entry.message,
                                     "PRIORITY=" + std::to_string(entry.priority),
                                     std::string("SYSLOG_IDENTIFIER=") + kProgram};
  fields.insert(fields.end(), entry.fields.begin(), entry.fields.end());
  SendJournalEntry(fields);
}

void WriteLogLine(const LogEntry& entry) {
  // Built whole before writing, so that priority, name and message go out together.
  const std::string line =
      "<" + std::to_string(entry.priority) + ">" + kProgram + ": " + entry.message + "\n";
  // A line that cannot be written is lost: there is nowhere else to tell of it.
  filebytes::WriteAll(STDERR_FILENO, line.data(), line.size());
}

}  // namespace vorlane_sim
