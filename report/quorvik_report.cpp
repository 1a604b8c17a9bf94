// quorvik-report: what the run records in a journal say about a site's programming.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "report/read_journal.h"
#include "report/report_options.h"
#include "report/report_outputs.h"
#include "report/run_tally.h"

namespace {

using namespace quorvik::report;

constexpr int kFailure = 1;
constexpr int kUsageFailure = 2;

// The page is written beside its place and renamed into it: never left half-written.
void WriteHtmlFile(const std::string& path, const Summary& summary, bool per_day) {
  const std::string temporary = path + ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    WriteHtml(out, summary, per_day);
    out.flush();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw std::runtime_error("cannot write " + path);
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    throw std::runtime_error("cannot write " + path);
  }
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
      WriteHtmlFile(options.html_file, summary, options.per_day);
      break;
  }
  std::cout.flush();
  if (!std::cout) {
    throw std::runtime_error("cannot write to standard output");
  }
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
  } catch (const std::exception& error) {
    std::cerr << "quorvik-report: " << error.what() << '\n';
    return kFailure;
  }
  return 0;
}
