#include <algorithm>
#include <string>
#include <vector>

#include "report/report_outputs.h"
#include "report/text_forms.h"

namespace quorvik::report {
namespace {

// Columns whose heading starts with '>' are numbers, aligned right.
void PutTable(std::ostream& out, const std::string& title, std::vector<std::string> headings,
              const std::vector<std::vector<std::string>>& rows) {
  out << title << '\n';
  // An empty table keeps its title but prints no headings.
  if (rows.empty()) {
    out << "  (none)\n\n";
    return;
  }
  std::vector<bool> right(headings.size());
  std::vector<std::size_t> widths(headings.size());
  for (std::size_t column = 0; column < headings.size(); ++column) {
    // The marker is erased before the heading is measured, so it neither prints nor widens the
    // column. That edit is why the headings are taken by value.
    right[column] = headings[column].starts_with('>');
    if (right[column]) {
      headings[column].erase(0, 1);
    }
    widths[column] = DisplayWidth(headings[column]);
    // Each row must have exactly as many cells as there are headings: a shorter one is read past
    // its end here, a longer one reads past the widths in put_row.
    for (const auto& row : rows) {
      widths[column] = std::max(widths[column], DisplayWidth(row[column]));
    }
  }
  auto put_row = [&](const std::vector<std::string>& cells) {
    std::string line = " ";
    for (std::size_t column = 0; column < cells.size(); ++column) {
      // The subtraction is unsigned and cannot wrap, because the width is the maximum over the
      // heading and these same cells. Under the heading RUNS, four wide, a count of 12 gets two
      // spaces in front.
      const std::string padding(widths[column] - DisplayWidth(cells[column]), ' ');
      line += ' ';
      line += right[column] ? padding + cells[column] : cells[column] + padding;
    }
    // Drops the padding after a left-aligned last cell. For a line of spaces only, npos + 1 wraps
    // to 0 and the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  };
  put_row(headings);
  for (const auto& row : rows) {
    put_row(row);
  }
  out << '\n';
}

std::string ReleaseText(const std::optional<std::string>& release) {
  return release ? PrintableText(*release) : "-";
}

std::vector<std::string> GroupCells(const GroupSummary& group, bool per_day) {
  std::vector<std::string> cells = {ReleaseText(group.release), PrintableText(group.station)};
  if (per_day) {
    cells.push_back(group.day);
  }
  return cells;
}

// The day goes third, as in GroupCells; a change to one needs the same change in the other.
std::vector<std::string> GroupHeadings(bool per_day, std::vector<std::string> more) {
  std::vector<std::string> headings = {"RELEASE", "STATION"};
  if (per_day) {
    headings.push_back("DAY");
  }
  headings.insert(headings.end(), more.begin(), more.end());
  return headings;
}

// The member pointer selects which ranking of the group is listed, so one function serves both
// failure tables. A group whose ranking is empty adds no row.
void PutFailures(std::ostream& out, const Summary& summary, bool per_day, const std::string& title,
                 const std::string& heading, Ranking GroupSummary::*ranking) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& group : summary.groups) {
    for (const auto& [name, count] : group.*ranking) {
      auto cells = GroupCells(group, per_day);
      cells.push_back(std::to_string(count));
      cells.push_back(PrintableText(name));
      rows.push_back(std::move(cells));
    }
  }
  PutTable(out, title, GroupHeadings(per_day, {">RUNS", heading}), rows);
}

}  // namespace

void WriteTable(std::ostream& out, const Summary& summary, bool per_day) {
  for (const auto& warning : summary.warnings) {
    out << "Warning: " << PrintableText(warning) << '\n';
  }
  if (!summary.warnings.empty()) {
    out << '\n';
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& group : summary.groups) {
    auto cells = GroupCells(group, per_day);
    for (const std::uint64_t count : {group.counts.runs, group.counts.runs_reaching_device,
                                      group.counts.EndedBeforeDevice(), group.counts.succeeded}) {
      cells.push_back(std::to_string(count));
    }
    cells.push_back(PercentText(group.counts.Yield()));
    cells.push_back(std::to_string(group.devices_programmed));
    cells.push_back(SecondsText(group.flash_seconds_median));
    cells.push_back(SecondsText(group.flash_seconds_p95));
    rows.push_back(std::move(cells));
  }
  PutTable(
      out, "Runs by release and station",
      GroupHeadings(per_day, {">RUNS", ">REACHED DEVICE", ">ENDED BEFORE DEVICE", ">SUCCEEDED",
                              ">YIELD", ">DEVICES PROGRAMMED", ">FLASH MEDIAN S", ">FLASH P95 S"}),
      rows);
  PutFailures(out, summary, per_day, "Failures by final message", "FINAL MESSAGE",
              &GroupSummary::failures);
  PutFailures(out, summary, per_day, "Failures by failing call", "CALL",
              &GroupSummary::failures_by_call);
  PutFailures(out, summary, per_day, "Runs ended before a device, by final message",
              "FINAL MESSAGE", &GroupSummary::ended_before_device);

  rows.clear();
  for (const auto& group : summary.groups) {
    if (group.unconfirmed_succeeded != 0) {
      auto cells = GroupCells(group, per_day);
      cells.push_back(std::to_string(group.unconfirmed_succeeded));
      rows.push_back(std::move(cells));
    }
  }
  PutTable(out, "Successes their station's server does not confirm (in no number above)",
           GroupHeadings(per_day, {">UNCONFIRMED SUCCESSES"}), rows);

  rows.clear();
  for (const auto& device : summary.devices_to_rework) {
    rows.push_back({PrintableText(device.device_type), device.serial_number,
                    PrintableText(device.station), LocalTime(device.latest_usec),
                    ReleaseText(device.latest_release), PrintableText(device.final_message)});
  }
  PutTable(out, "Devices to rework (their latest run did not succeed)",
           {"TYPE", "SERIAL", "STATION", "LATEST RUN", "RELEASE", "FINAL MESSAGE"}, rows);

  rows.clear();
  for (const auto& device : summary.devices) {
    rows.push_back({PrintableText(device.device_type), device.serial_number,
                    PrintableText(LastReceivedText(device.last_received_release,
                                                   device.last_received_unknown)),
                    LastReceivedTime(device.last_received_release, device.last_received_unknown,
                                     device.last_received_usec)});
  }
  PutTable(out,
           "Release each device last received (its latest completed flash, unknown after one "
           "interrupted)",
           {"TYPE", "SERIAL", "RELEASE", "FLASHED"}, rows);

  rows.clear();
  for (const auto& record : summary.unreadable) {
    rows.push_back({LocalTime(record.realtime_usec), PrintableText(record.station), record.reason,
                    record.cursor});
  }
  PutTable(out, "Unreadable run records: " + std::to_string(summary.unreadable.size()),
           {"TIME", "STATION", "REASON", "CURSOR"}, rows);
}

}  // namespace quorvik::report
