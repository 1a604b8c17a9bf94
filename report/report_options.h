// What one run of quorvik-report is asked for, read from its command line.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvik::report {

enum class OutputForm { kTable, kJson, kCsv, kHtml };

struct ReportOptions {
  // Where the records are: the local journal when both are empty.
  std::string directory;
  std::vector<std::string> files;
  // Microseconds since the epoch; since is inclusive, until exclusive.
  std::optional<std::uint64_t> since_usec;
  std::optional<std::uint64_t> until_usec;
  // Repeated values of one filter are alternatives; different filters must all hold.
  std::vector<std::string> releases;
  std::vector<std::string> stations;
  std::vector<std::string> serial_numbers;
  // The program that sent the record, as the journal itself saw it (_EXE): any local program can
  // send an entry with the run's MESSAGE_ID, but not forge that field.
  std::vector<std::string> executables;
  // The system unit the station's programming server runs under: a success counts only when the
  // entries of its group from that unit, on its machine, confirm it.
  std::string server_unit = "vorlane-sim.service";
  // Days, times and the times given as bounds in UTC, not in the zone TZ names (or the
  // machine's).
  bool utc = false;
  bool per_day = false;
  OutputForm form = OutputForm::kTable;
  std::string html_file;
  // The site's bar for a release: the report then exits with kBarNotMet when fewer runs
  // reached a device, or their yield (a share, 0 to 1) is below it or none.
  std::optional<double> require_yield;
  std::optional<std::uint64_t> require_runs;
  bool help = false;
  bool version = false;
};

// The exit code when the records fall short of the bar asked for: neither a failure to read
// them (1) nor a wrong command line (2), so that a script can tell a release found wanting.
inline constexpr int kBarNotMet = 3;

// A command line the program cannot act on; its text is the one line told to the operator.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// With --utc, makes UTC the zone of this process, before it reads the bounds given.
ReportOptions ParseReportOptions(const std::vector<std::string>& arguments);

// A time as "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" (or with a T between) in the local time zone,
// or "@SECONDS" since the epoch.
std::optional<std::uint64_t> ParseTimeUsec(const std::string& text);

extern const char* const kUsage;

}  // namespace quorvik::report
