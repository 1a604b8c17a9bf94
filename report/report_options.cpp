#include "report/report_options.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace quorvik::report {

const char* const kUsage =
    "Usage: quorvik-report [--directory DIR | --file FILE...] [--since TIME] [--until TIME]\n"
    "                      [--release R] [--station HOST] [--serial-number N] [--exe PATH]\n"
    "                      [--utc] [--per-day] [--json | --csv | --html FILE]\n"
    "                      [--require-yield Y] [--require-runs N] [--server-unit UNIT]\n"
    "Counts the run records of quorvik in the journal: runs, yield, failures, flash times,\n"
    "devices to rework and the release each device last received. Days and times are in the\n"
    "zone TZ names (or the machine's), or in UTC with --utc. With --require-yield (a share\n"
    "from 0 to 1) or --require-runs, it also tells whether the runs reaching a device meet\n"
    "that bar, and exits with code 3 when they do not. A run that reached a device counts\n"
    "only when its station's programming server, the system unit UNIT (vorlane-sim.service\n"
    "unless given), logged its group (of a success, its flash written and its reset\n"
    "accepted); others are shown apart.\n";

// Gives no value for text in none of the accepted forms and for times before the epoch. "@" alone
// is too short for the first branch, fits no date format and so gives none as well.
std::optional<std::uint64_t> ParseTimeUsec(const std::string& text) {
  if (text.size() > 1 && text[0] == '@') {
    std::uint64_t seconds = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + 1, end, seconds);
    // The number must fill the rest of the text, so "@12x" is refused. The bound is checked before
    // multiplying, because an unsigned product would wrap to a wrong but plausible time.
    if (error != std::errc() || stop != end || seconds > UINT64_MAX / 1000000) {
      return std::nullopt;
    }
    return seconds * 1000000;
  }
  // A format counts only if it uses up the whole text: "2026-03-02 09:14" leaves " 09:14" after
  // the first format and matches the second.
  for (const char* format :
       {"%Y-%m-%d", "%Y-%m-%d %H:%M", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M", "%Y-%m-%dT%H:%M:%S"}) {
    std::tm fields{};
    const char* stop = strptime(text.c_str(), format, &fields);
    if (stop == nullptr || *stop != '\0') {
      continue;
    }
    // Lets mktime work out whether summer time applies on that date; the zero from the
    // initialisation would claim standard time.
    fields.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&fields);
    if (seconds < 0) {
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(seconds) * 1000000;
  }
  return std::nullopt;
}

namespace {

std::string ServerUnitOption(const std::string& text) {
  if (text.size() <= std::strlen(".service") || !text.ends_with(".service")) {
    throw UsageError(
        "--server-unit takes the name of a system service unit (vorlane-sim.service), "
        "not \"" +
        text + "\"");
  }
  return text;
}

std::optional<std::uint64_t> TimeOption(const std::string& name,
                                        const std::optional<std::string>& text) {
  if (!text) {
    return std::nullopt;
  }
  const auto usec = ParseTimeUsec(*text);
  if (!usec) {
    throw UsageError(name + " takes YYYY-MM-DD[ HH:MM[:SS]] or @SECONDS, not \"" + *text + "\"");
  }
  return usec;
}

double YieldOption(const std::string& text) {
  double share = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, share);
  if (text.empty() || error != std::errc() || stop != end || !(share >= 0 && share <= 1)) {
    throw UsageError("--require-yield takes a share from 0 to 1 (0.98), not \"" + text + "\"");
  }
  return share;
}

std::uint64_t RunsOption(const std::string& text) {
  std::uint64_t runs = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, runs);
  if (text.empty() || error != std::errc() || stop != end) {
    throw UsageError("--require-runs takes a number of runs, not \"" + text + "\"");
  }
  return runs;
}

}  // namespace

ReportOptions ParseReportOptions(const std::vector<std::string>& arguments) {
  ReportOptions options;
  int forms = 0;
  // Read once the zone is known, which --utc after them may set.
  std::optional<std::string> since;
  std::optional<std::string> until;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) {
        throw UsageError(name + " needs a value");
      }
      return arguments[++i];
    };
    if (name == "--directory" || name == "-D") {
      options.directory = value();
    } else if (name == "--file") {
      options.files.push_back(value());
    } else if (name == "--since") {
      since = value();
    } else if (name == "--until") {
      until = value();
    } else if (name == "--release") {
      options.releases.push_back(value());
    } else if (name == "--station") {
      options.stations.push_back(value());
    } else if (name == "--serial-number") {
      options.serial_numbers.push_back(value());
    } else if (name == "--exe") {
      options.executables.push_back(value());
    } else if (name == "--utc") {
      options.utc = true;
    } else if (name == "--per-day") {
      options.per_day = true;
    } else if (name == "--json") {
      options.form = OutputForm::kJson;
      ++forms;
    } else if (name == "--csv") {
      options.form = OutputForm::kCsv;
      ++forms;
    } else if (name == "--html") {
      options.form = OutputForm::kHtml;
      options.html_file = value();
      ++forms;
    } else if (name == "--require-yield") {
      options.require_yield = YieldOption(value());
    } else if (name == "--require-runs") {
      options.require_runs = RunsOption(value());
    } else if (name == "--server-unit") {
      options.server_unit = ServerUnitOption(value());
    } else if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else {
      throw UsageError("unknown argument \"" + name + "\"");
    }
  }
  // The process's zone is what every local day and time of the report is read and written in:
  // the C library's own, without a second way of reckoning days beside it.
  if (options.utc && setenv("TZ", "UTC0", 1) != 0) {
    throw std::runtime_error("cannot set the time zone to UTC");
  }
  tzset();
  options.since_usec = TimeOption("--since", since);
  options.until_usec = TimeOption("--until", until);
  if (forms > 1) {
    throw UsageError("--json, --csv and --html exclude each other");
  }
  if (!options.directory.empty() && !options.files.empty()) {
    throw UsageError("--directory and --file exclude each other");
  }
  if (options.html_file.empty() && options.form == OutputForm::kHtml) {
    throw UsageError("--html needs a file name");
  }
  if (options.since_usec && options.until_usec && *options.since_usec >= *options.until_usec) {
    throw UsageError("--since must be before --until");
  }
  return options;
}

}  // namespace quorvik::report
