// quorvik-report: what the run records in a journal say about a site's programming.
#include <chrono>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "filebytes/staged_file.h"
#include "report/read_journal.h"
#include "report/report_options.h"
#include "report/report_outputs.h"
#include "report/run_tally.h"
#include "report/text_forms.h"

namespace {

using namespace quorvik::report;

// The exit code when the journal cannot be read or the report cannot be written; a bad command
// line gives the other one, so scripts can tell them apart.
constexpr int kFailure = 1;
constexpr int kUsageFailure = 2;

// The page is staged beside its place under a new name of its own and renamed into it: never
// left half-written, and nothing another account put in the folder is followed or written to.
void WriteHtmlFile(const ReportOptions& options, const Summary& summary) {
  const auto made = std::chrono::system_clock::now().time_since_epoch();
  std::ostringstream page;
  WriteHtml(page, summary, options,
            std::chrono::duration_cast<std::chrono::microseconds>(made).count());
  const std::string text = std::move(page).str();
  filebytes::ReplaceFileDurably(options.html_file,
                                {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void Write(const ReportOptions& options, const Summary& summary) {
  switch (options.form) {
    case OutputForm::kTable:
      WriteTable(std::cout, summary, options.per_day);
      break;
    case OutputForm::kJson:
      WriteJson(std::cout, summary, options.per_day);
      break;
    case OutputForm::kCsv:
      WriteCsv(std::cout, summary, options.per_day);
      break;
    case OutputForm::kHtml:
      WriteHtmlFile(options, summary);
      break;
  }
  std::cout.flush();
  if (!std::cout) {
    throw std::runtime_error("cannot write to standard output");
  }
}

// The records read, all stations together, against the bar; the figures go to standard error
// in one line, which a script that gates a release on them keeps in its log.
bool MeetsBar(const ReportOptions& options, const Summary& summary) {
  Counts all;
  for (const auto& station : summary.stations) {
    all.runs += station.counts.runs;
    all.runs_reaching_device += station.counts.runs_reaching_device;
    all.succeeded += station.counts.succeeded;
  }
  const auto yield = all.Yield();
  const bool enough_runs = all.runs_reaching_device >= options.require_runs.value_or(0);
  const bool enough_yield = !options.require_yield || (yield && *yield >= *options.require_yield);
  std::ostringstream line;
  line << "quorvik-report: bar " << (enough_runs && enough_yield ? "met" : "not met") << ": "
       << all.runs_reaching_device << " runs reached a device";
  if (options.require_runs) {
    line << " (" << *options.require_runs << " required)";
  }
  line << ", " << all.succeeded << " succeeded: yield " << PercentText(yield);
  if (options.require_yield) {
    line << " (" << *options.require_yield * 100 << "% required)";
  }
  line << "; failures:";
  for (const auto& [message, count] : summary.failures) {
    line << (&message == &summary.failures.front().first ? " " : ", ") << PrintableText(message)
         << ' ' << count;
  }
  if (summary.failures.empty()) {
    line << " none";
  }
  std::cerr << line.str() << '\n';
  return enough_runs && enough_yield;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  ReportOptions options;
  try {
    options = ParseReportOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << "quorvik-report: " << error.what() << " (see --help)\n";
    return kUsageFailure;
  } catch (const std::exception& error) {
    std::cerr << "quorvik-report: " << error.what() << '\n';
    return kFailure;
  }
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.version) {
    std::cout << "quorvik-report " << QUORVIK_VERSION << '\n';
    return 0;
  }
  try {
    RunTally tally(options.per_day);
    ReadJournal(options, {[&](const RunRecord& run) { tally.Add(run); },
                          [&](UnreadableRecord record) { tally.AddUnreadable(std::move(record)); },
                          [&](std::string text) { tally.AddWarning(std::move(text)); }});
    const Summary summary = tally.Finish();
    // Also for the forms that carry them: standard output may be a file nobody reads at once.
    for (const auto& warning : summary.warnings) {
      std::cerr << "quorvik-report: warning: " << warning << '\n';
    }
    Write(options, summary);
    if ((options.require_runs || options.require_yield) && !MeetsBar(options, summary)) {
      return kBarNotMet;
    }
  } catch (const std::exception& error) {
    std::cerr << "quorvik-report: " << error.what() << '\n';
    return kFailure;
  }
  return 0;
}
