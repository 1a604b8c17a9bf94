#include <cstdio>
#include <string_view>

#include "report/report_outputs.h"
#include "report/text_forms.h"

namespace quorvik::report {
namespace {

// A cell that starts with one of these is a formula to a spreadsheet (a tab or carriage return
// may stand before one; the record's text has them as \x09 and \x0D, but a cell never relies on
// that). A leading quote makes it text; a quote of the record's own is guarded too, so that taking
// one leading quote off a guarded cell always gives the record's text.
constexpr std::string_view kFormulaStarts = "=+-@\t\r'";

// A field guarded where a spreadsheet would take it for a formula, and quoted where it is guarded
// or holds a separator, a quote or a line end.
std::string Field(std::string_view text) {
  const bool guarded = !text.empty() && kFormulaStarts.find(text.front()) != std::string_view::npos;
  if (!guarded && text.find_first_of(",\"\r\n") == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted = guarded ? "\"'" : "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') {
      quoted += '"';
    }
  }
  return quoted + "\"";
}

std::string Seconds(std::optional<double> value) {
  return value ? SecondsText(Rounded(*value)) : std::string();
}

// A fraction and not a percentage: 3 of 4 is 0.7500.
std::string Share(std::optional<double> value) {
  if (!value) {
    return {};
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", *value);
  return text;
}

}  // namespace

void WriteCsv(std::ostream& out, const Summary& summary, bool per_day) {
  out << "release,station," << (per_day ? "day," : "")
      << "runs,runsReachingDevice,runsEndedBeforeDevice,succeeded,yield,devicesProgrammed,failures,"
         "flashSecondsMedian,flashSecondsP95,unconfirmedSucceeded\r\n";
  for (const auto& group : summary.groups) {
    std::uint64_t failures = group.counts.runs - group.counts.succeeded;
    out << Field(ExactText(group.release.value_or(""))) << ',' << Field(ExactText(group.station))
        << ',' << (per_day ? group.day + "," : "") << group.counts.runs << ','
        << group.counts.runs_reaching_device << ',' << group.counts.EndedBeforeDevice() << ','
        << group.counts.succeeded << ',' << Share(group.counts.Yield()) << ','
        << group.devices_programmed << ',' << failures << ',' << Seconds(group.flash_seconds_median)
        << ',' << Seconds(group.flash_seconds_p95) << ',' << group.unconfirmed_succeeded << "\r\n";
  }
}

}  // namespace quorvik::report
