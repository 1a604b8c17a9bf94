#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/report_outputs.h"
#include "report/text_forms.h"

namespace quorvik::report {
namespace {

// Nothing from elsewhere may load: the page is one file that works on a closed network.
constexpr const char* kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>Programming runs</title>
<style>
body { font: 14px sans-serif; margin: 2em; color: #222; }
table { border-collapse: collapse; margin: 0.5em 0 2em; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.6em; text-align: left; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
svg text { font: 12px sans-serif; fill: #222; }
p.warning { background: #fff3cd; border: 1px solid #e0b000; padding: 0.5em; }
svg text.before { font-size: 10px; font-weight: bold; fill: #d62728; }
p { max-width: 60em; }
</style>
</head>
<body>
)";

// Chosen by a station's place in the sorted list, modulo 8, so bars and legend agree; a ninth
// station repeats the first colour.
constexpr const char* kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                    "#9467bd", "#8c564b", "#e377c2", "#7f7f7f"};

// Every argument is passed as a double, so the format may use %g and its like but not %d.
// Arguments the format does not use are ignored, and text beyond 127 characters is cut.
std::string Format(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

// A cell marked as a number gets the class "n", which aligns it to the right.
struct Cell {
  std::string text;
  bool number = false;
};

// Headings and cells are escaped here, so callers pass plain text; escaping it earlier would show
// the entities on the page. The id is written as given. Each row needs as many cells as there are
// headings, which is not checked.
void PutTable(std::ostream& out, const std::string& id, const std::vector<std::string>& headings,
              const std::vector<std::vector<Cell>>& rows) {
  out << "<table id=\"" << id << "\">\n<tr>";
  for (const auto& heading : headings) {
    out << "<th>" << HtmlEscaped(heading) << "</th>";
  }
  out << "</tr>\n";
  for (const auto& row : rows) {
    out << "<tr>";
    for (const auto& cell : row) {
      out << (cell.number ? "<td class=\"n\">" : "<td>") << HtmlEscaped(cell.text) << "</td>";
    }
    out << "</tr>\n";
  }
  out << "</table>\n";
}

Cell Count(std::uint64_t count) {
  return {std::to_string(count), true};
}

std::string ReleaseText(const std::optional<std::string>& release) {
  return release ? *release : "-";
}

std::vector<Cell> GroupCells(const GroupSummary& group, bool per_day) {
  std::vector<Cell> cells = {{ReleaseText(group.release)}, {group.station}};
  if (per_day) {
    cells.push_back({group.day});
  }
  return cells;
}

// Every station in order: a station has the same colour in each chart.
std::vector<std::string> StationNames(const Summary& summary) {
  std::vector<std::string> stations;
  for (const auto& station : summary.stations) {
    stations.push_back(station.station);
  }
  return stations;
}

void PutLegend(std::ostream& out, const std::vector<std::string>& stations, double left,
               double top) {
  for (std::size_t station = 0; station < stations.size(); ++station) {
    const double y = top + 20 * static_cast<double>(station);
    out << "<rect x=\"" << left << "\" y=\"" << y - 10 << "\" width=\"12\" height=\"12\" fill=\""
        << kColours[station % 8] << "\"/><text x=\"" << left + 18 << "\" y=\"" << y << "\">"
        << HtmlEscaped(stations[station]) << "</text>\n";
  }
}

// Bars of each day side by side, one per station, their height the yield; over a bar, in red,
// the runs of that station and day that ended before a device, which its height leaves out.
void PutYieldChart(std::ostream& out, const Summary& summary,
                   const std::vector<std::string>& stations) {
  std::vector<std::string> days;
  for (const auto& station_day : summary.station_days) {
    days.push_back(station_day.day);
  }
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  const double bar = 14, gap = 16, left = 50, top = 20, height = 200;
  // A day is at least as wide as its date under it.
  const double day_width = std::max(bar * static_cast<double>(stations.size()) + gap, 80.0);
  std::size_t longest_name = 0;
  for (const auto& station : stations) {
    longest_name = std::max(longest_name, station.size());
  }
  // Room for the bars, the day under each, and the legend's longest name.
  const double width = std::max({left + day_width * static_cast<double>(days.size()) + 20,
                                 left + 40 + 8 * static_cast<double>(longest_name), 320.0});
  const double legend = 20 * static_cast<double>(stations.size()) + 20;
  out << "<svg id=\"yield-chart\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\""
      << std::max(width, 560.0) << "\" height=\"" << top + height + 50 + legend << "\">\n";
  for (int percent = 0; percent <= 100; percent += 25) {
    const double y = top + height * (1 - percent / 100.0);
    out << Format("<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"#ddd\"/>", left, y,
                  width - 10, y)
        << Format("<text x=\"%g\" y=\"%g\" text-anchor=\"end\">%g%%</text>\n", left - 6, y + 4,
                  percent);
  }
  for (const auto& station_day : summary.station_days) {
    // Both lists are sorted: a search of each halves it, where a scan would cost the square of
    // a site's days and stations.
    const auto day = std::lower_bound(days.begin(), days.end(), station_day.day) - days.begin();
    const auto station =
        std::lower_bound(stations.begin(), stations.end(), station_day.station) - stations.begin();
    const double x = left + gap / 2 + day_width * day + bar * station;
    const std::string name = HtmlEscaped(station_day.station) + ' ' + station_day.day + ": ";
    const auto yield = station_day.counts.Yield();
    const double h = yield ? height * *yield : 0;
    if (yield) {
      out << "<rect x=\"" << x << "\" y=\"" << top + height - h << "\" width=\"" << bar - 2
          << "\" height=\"" << h << "\" fill=\"" << kColours[station % 8] << "\"><title>" << name
          << PercentText(yield) << " (" << station_day.counts.succeeded << " of "
          << station_day.counts.runs_reaching_device << ")</title></rect>\n";
    }
    if (const std::uint64_t before = station_day.counts.EndedBeforeDevice(); before > 0) {
      out << "<text class=\"before\" x=\"" << x + (bar - 2) / 2 << "\" y=\"" << top + height - h - 4
          << "\" text-anchor=\"middle\">" << before << "<title>" << name << before
          << " runs ended before a device, not in the yield</title></text>\n";
    }
  }
  for (std::size_t day = 0; day < days.size(); ++day) {
    out << "<text x=\"" << left + day_width * static_cast<double>(day) + day_width / 2 << "\" y=\""
        << top + height + 18 << "\" text-anchor=\"middle\">" << days[day] << "</text>\n";
  }
  PutLegend(out, stations, left, top + height + 40);
  out << "<text x=\"" << left << "\" y=\"" << top + height + 40 + legend - 20
      << "\">A red number over a bar: the runs that ended before a device, not in its "
         "yield.</text>\n"
      << "</svg>\n";
}

// One horizontal bar per final message, its length the count, made of one part per station.
void PutFailureChart(std::ostream& out, const Summary& summary,
                     const std::vector<std::string>& stations) {
  const double label = 420, bar_area = 300, row = 22;
  std::uint64_t most = 1;
  for (const auto& [name, count] : summary.failures) {
    most = std::max(most, count);
  }
  std::vector<std::unordered_map<std::string, std::uint64_t>> by_station;
  for (const auto& station : summary.stations) {
    by_station.emplace_back(station.failures.begin(), station.failures.end());
  }
  const double bars = row * static_cast<double>(summary.failures.size());
  out << "<svg id=\"failure-chart\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\""
      << label + bar_area + 60 << "\" height=\""
      << bars + 30 + 20 * static_cast<double>(stations.size()) << "\">\n";
  double y = 5;
  for (const auto& [name, count] : summary.failures) {
    out << "<text x=\"" << label - 8 << "\" y=\"" << y + 14 << "\" text-anchor=\"end\">"
        << HtmlEscaped(name) << "</text>";
    double x = label;
    for (std::size_t station = 0; station < stations.size(); ++station) {
      const auto found = by_station[station].find(name);
      if (found == by_station[station].end()) {
        continue;
      }
      const double length =
          bar_area * static_cast<double>(found->second) / static_cast<double>(most);
      out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << length << "\" height=\""
          << row - 6 << "\" fill=\"" << kColours[station % 8] << "\"><title>" << HtmlEscaped(name)
          << " on " << HtmlEscaped(stations[station]) << ": " << found->second << "</title></rect>";
      x += length;
    }
    out << "<text x=\"" << x + 6 << "\" y=\"" << y + 14 << "\">" << count << "</text>\n";
    y += row;
  }
  PutLegend(out, stations, label, bars + 30);
  out << "</svg>\n";
}

std::string PeriodText(const ReportOptions& options) {
  std::vector<std::string> bounds;
  if (options.since_usec) {
    bounds.push_back("from " + Rfc3339Time(*options.since_usec));
  }
  if (options.until_usec) {
    bounds.push_back("before " + Rfc3339Time(*options.until_usec));
  }
  return bounds.empty() ? "all records" : Joined(bounds, ", ");
}

std::string FiltersText(const ReportOptions& options) {
  std::vector<std::string> filters;
  for (const auto& [name, values] :
       {std::pair{"release ", &options.releases}, std::pair{"station ", &options.stations},
        std::pair{"serial number ", &options.serial_numbers},
        std::pair{"program ", &options.executables}}) {
    if (!values->empty()) {
      filters.push_back(name + Joined(*values, " or "));
    }
  }
  return filters.empty() ? "none" : Joined(filters, "; ");
}

std::string ZoneText(const ReportOptions& options) {
  if (options.utc) {
    return "UTC (--utc)";
  }
  const char* zone = std::getenv("TZ");
  return zone && *zone ? std::string("TZ=") + zone : "the local time zone of this machine";
}

// A page is read without its command line: it says what it covers and how it counts.
void PutScope(std::ostream& out, const ReportOptions& options, std::uint64_t made_usec) {
  out << "<p>Made <span id=\"made\">" << Rfc3339Time(made_usec)
      << "</span>. Runs: <span id=\"period\">" << HtmlEscaped(PeriodText(options))
      << "</span>. Filters: <span id=\"filters\">" << HtmlEscaped(FiltersText(options))
      << "</span>. Days and times: <span id=\"zone\">" << HtmlEscaped(ZoneText(options))
      << "</span>.</p>\n"
      << "<p><span id=\"yield-definition\">Yield: the runs that succeeded over the runs that "
         "reached a device (one was found and chosen). A run that ended before a device was "
         "chosen (no server, a serial number not in the list of devices found, a damaged code "
         "block) is not in the yield: the runs that ended before a device are counted beside it, "
         "with their final messages. A run that failed counts whoever logged it: it can only lower "
         "the yield. A success counts only when its station's programming server logged, in its "
         "group, that it wrote the device and that the device accepted the reset; the successes "
         "it did not confirm are shown apart, in no number but theirs.</span></p>\n";
}

// Every station's runs and yield, and beside the yield the runs that ended before a device and
// why; the site's under them.
void PutStations(std::ostream& out, const Summary& summary) {
  std::vector<std::vector<Cell>> rows;
  Counts site;
  for (const auto& station : summary.stations) {
    std::vector<std::string> reasons;
    for (const auto& [name, count] : station.ended_before_device) {
      reasons.push_back(name + ": " + std::to_string(count));
    }
    rows.push_back({{station.station},
                    Count(station.counts.runs),
                    Count(station.counts.runs_reaching_device),
                    Count(station.counts.EndedBeforeDevice()),
                    Count(station.counts.succeeded),
                    {PercentText(station.counts.Yield()), true},
                    {Joined(reasons, "; ")}});
    site.runs += station.counts.runs;
    site.runs_reaching_device += station.counts.runs_reaching_device;
    site.succeeded += station.counts.succeeded;
  }
  rows.push_back({{"All stations"},
                  Count(site.runs),
                  Count(site.runs_reaching_device),
                  Count(site.EndedBeforeDevice()),
                  Count(site.succeeded),
                  {PercentText(site.Yield()), true},
                  {}});
  PutTable(out, "stations",
           {"Station", "Runs", "Reached device", "Ended before device", "Succeeded", "Yield",
            "Why they ended before a device"},
           rows);
}

void PutStationFailures(std::ostream& out, const Summary& summary) {
  std::vector<std::vector<Cell>> rows;
  for (const auto& station : summary.stations) {
    const std::unordered_map<std::string, std::uint64_t> before(station.ended_before_device.begin(),
                                                                station.ended_before_device.end());
    for (const auto& [name, count] : station.failures) {
      const auto found = before.find(name);
      rows.push_back({{station.station},
                      {name},
                      Count(count),
                      Count(found == before.end() ? 0 : found->second)});
    }
  }
  PutTable(out, "failures-by-station", {"Station", "Final message", "Runs", "Ended before device"},
           rows);
}

}  // namespace

void WriteHtml(std::ostream& out, const Summary& summary, const ReportOptions& options,
               std::uint64_t made_usec) {
  const bool per_day = options.per_day;
  const std::vector<std::string> stations = StationNames(summary);
  out << kHead << "<h1>Programming runs</h1>\n";
  for (const auto& warning : summary.warnings) {
    out << "<p class=\"warning\"><strong>Warning:</strong> " << HtmlEscaped(warning) << "</p>\n";
  }
  PutScope(out, options, made_usec);

  out << "<h2>Runs by station</h2>\n";
  PutStations(out, summary);

  out << "<h2>Runs by release and station</h2>\n";
  std::vector<std::string> headings = {"Release", "Station"};
  if (per_day) {
    headings.push_back("Day");
  }
  for (const char* heading : {"Runs", "Reached device", "Ended before device", "Succeeded", "Yield",
                              "Devices programmed", "Flash median (s)", "Flash P95 (s)"}) {
    headings.push_back(heading);
  }
  std::vector<std::vector<Cell>> rows;
  for (const auto& group : summary.groups) {
    std::vector<Cell> cells = GroupCells(group, per_day);
    for (const Cell& cell :
         {Count(group.counts.runs), Count(group.counts.runs_reaching_device),
          Count(group.counts.EndedBeforeDevice()), Count(group.counts.succeeded),
          Cell{PercentText(group.counts.Yield()), true}, Count(group.devices_programmed),
          Cell{SecondsText(group.flash_seconds_median), true},
          Cell{SecondsText(group.flash_seconds_p95), true}}) {
      cells.push_back(cell);
    }
    rows.push_back(std::move(cells));
  }
  PutTable(out, "groups", headings, rows);

  out << "<h2>Successes their station's server does not confirm</h2>\n"
         "<p>Runs that told of success where the station's programming server did not log, in "
         "their group, the device written and its reset accepted: in no other number of this "
         "page.</p>\n";
  headings.resize(per_day ? 3 : 2);
  headings.push_back("Unconfirmed successes");
  rows.clear();
  for (const auto& group : summary.groups) {
    if (group.unconfirmed_succeeded == 0) {
      continue;
    }
    std::vector<Cell> cells = GroupCells(group, per_day);
    cells.push_back(Count(group.unconfirmed_succeeded));
    rows.push_back(std::move(cells));
  }
  PutTable(out, "unconfirmed", headings, rows);

  out << "<h2>Yield per station per day</h2>\n";
  PutYieldChart(out, summary, stations);
  rows.clear();
  for (const auto& station_day : summary.station_days) {
    rows.push_back({{station_day.station},
                    {station_day.day},
                    Count(station_day.counts.runs),
                    Count(station_day.counts.runs_reaching_device),
                    Count(station_day.counts.EndedBeforeDevice()),
                    Count(station_day.counts.succeeded),
                    {PercentText(station_day.counts.Yield()), true}});
  }
  PutTable(
      out, "station-days",
      {"Station", "Day", "Runs", "Reached device", "Ended before device", "Succeeded", "Yield"},
      rows);

  out << "<h2>Failures by reason and station</h2>\n";
  PutFailureChart(out, summary, stations);
  PutStationFailures(out, summary);
  rows.clear();
  for (const auto& [name, count] : summary.failures) {
    rows.push_back({{name}, Count(count)});
  }
  PutTable(out, "failures", {"Final message", "Runs"}, rows);
  rows.clear();
  for (const auto& [name, count] : summary.failures_by_call) {
    rows.push_back({{name}, Count(count)});
  }
  PutTable(out, "failures-by-call", {"Failing call", "Runs"}, rows);

  out << "<h2>Devices to rework</h2>\n";
  rows.clear();
  for (const auto& device : summary.devices_to_rework) {
    rows.push_back({{device.device_type},
                    {device.serial_number},
                    {device.station},
                    {LocalTime(device.latest_usec)},
                    {ReleaseText(device.latest_release)},
                    {device.final_message}});
  }
  PutTable(out, "rework",
           {"Type", "Serial number", "Station", "Latest run", "Release", "Final message"}, rows);

  out << "<h2>Release each device last received</h2>\n";
  rows.clear();
  for (const auto& device : summary.devices) {
    rows.push_back({{device.device_type},
                    {device.serial_number},
                    {LastReceivedText(device.last_received_release, device.last_received_unknown)},
                    {LastReceivedTime(device.last_received_release, device.last_received_unknown,
                                      device.last_received_usec)}});
  }
  PutTable(out, "devices", {"Type", "Serial number", "Release", "Flashed"}, rows);

  out << "<h2>Unreadable run records: <span id=\"unreadable-count\">" << summary.unreadable.size()
      << "</span></h2>\n";
  rows.clear();
  for (const auto& record : summary.unreadable) {
    rows.push_back(
        {{LocalTime(record.realtime_usec)}, {record.station}, {record.reason}, {record.cursor}});
  }
  PutTable(out, "unreadable", {"Time", "Station", "Reason", "Cursor"}, rows);
  out << "</body>\n</html>\n";
}

}  // namespace quorvik::report
