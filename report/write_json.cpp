#include <nlohmann/json.hpp>

#include "report/report_outputs.h"
#include "report/text_forms.h"

namespace quorvik::report {
namespace {

using nlohmann::ordered_json;

ordered_json Number(std::optional<double> value) {
  return value ? ordered_json(Rounded(*value)) : ordered_json(nullptr);
}

ordered_json Text(const std::optional<std::string>& text) {
  return text ? ordered_json(UnicodeText(*text)) : ordered_json(nullptr);
}

ordered_json Counted(const Ranking& ranking) {
  ordered_json object = ordered_json::object();
  for (const auto& [name, count] : ranking) {
    object[UnicodeText(name)] = count;
  }
  return object;
}

void PutCounts(ordered_json& object, const Counts& counts) {
  object["runs"] = counts.runs;
  object["runsReachingDevice"] = counts.runs_reaching_device;
  object["succeeded"] = counts.succeeded;
  // The exact share: scripts compare it with their own.
  const auto yield = counts.Yield();
  object["yield"] = yield ? ordered_json(*yield) : ordered_json(nullptr);
}

ordered_json Device(const DeviceSummary& device) {
  return {{"deviceType", UnicodeText(device.device_type)},
          {"serialNumber", device.serial_number},
          {"station", UnicodeText(device.station)},
          {"time", LocalTime(device.latest_usec)},
          {"release", Text(device.latest_release)},
          {"finalMessage", UnicodeText(device.final_message)},
          {"succeeded", device.succeeded},
          {"lastReceivedRelease", Text(device.last_received_release)}};
}

}  // namespace

void WriteJson(std::ostream& out, const Summary& summary, bool per_day) {
  ordered_json report;
  report["schema"] = 1;
  report["groups"] = ordered_json::array();
  for (const auto& group : summary.groups) {
    ordered_json object;
    object["release"] = Text(group.release);
    object["station"] = UnicodeText(group.station);
    if (per_day) {
      object["day"] = group.day;
    }
    PutCounts(object, group.counts);
    object["devicesProgrammed"] = group.devices_programmed;
    object["failures"] = Counted(group.failures);
    object["failuresByCall"] = Counted(group.failures_by_call);
    object["flashSecondsMedian"] = Number(group.flash_seconds_median);
    object["flashSecondsP95"] = Number(group.flash_seconds_p95);
    report["groups"].push_back(std::move(object));
  }
  report["stationDays"] = ordered_json::array();
  for (const auto& station_day : summary.station_days) {
    ordered_json object;
    object["station"] = UnicodeText(station_day.station);
    object["day"] = station_day.day;
    PutCounts(object, station_day.counts);
    report["stationDays"].push_back(std::move(object));
  }
  report["failures"] = Counted(summary.failures);
  report["failuresByCall"] = Counted(summary.failures_by_call);
  report["devicesToRework"] = ordered_json::array();
  for (const auto& device : summary.devices_to_rework) {
    report["devicesToRework"].push_back(Device(device));
  }
  report["devices"] = ordered_json::array();
  for (const auto& device : summary.devices) {
    report["devices"].push_back(Device(device));
  }
  report["unreadable"] = summary.unreadable.size();
  report["unreadableRecords"] = ordered_json::array();
  for (const auto& record : summary.unreadable) {
    report["unreadableRecords"].push_back({{"time", LocalTime(record.realtime_usec)},
                                           {"station", UnicodeText(record.station)},
                                           {"cursor", record.cursor},
                                           {"reason", record.reason}});
  }
  out << report.dump(2) << '\n';
}

}  // namespace quorvik::report
