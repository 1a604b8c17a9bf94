#include <nlohmann/json.hpp>

#include "report/report_outputs.h"
#include "report/text_forms.h"

namespace quorvik::report {
namespace {

using nlohmann::ordered_json;

// An absent figure becomes null, which a reader can tell from a measured 0.
ordered_json Number(std::optional<double> value) {
  return value ? ordered_json(Rounded(*value)) : ordered_json(nullptr);
}

ordered_json Text(const std::optional<std::string>& text) {
  return text ? ordered_json(ExactText(*text)) : ordered_json(nullptr);
}

ordered_json MachineId(const std::string& machine_id) {
  return machine_id.empty() ? ordered_json(nullptr) : ordered_json(ExactText(machine_id));
}

ordered_json Counted(const Ranking& ranking) {
  ordered_json object = ordered_json::object();
  for (const auto& [name, count] : ranking) {
    object[ExactText(name)] = count;
  }
  return object;
}

void PutCounts(ordered_json& object, const Counts& counts) {
  object["runs"] = counts.runs;
  object["runsReachingDevice"] = counts.runs_reaching_device;
  object["runsEndedBeforeDevice"] = counts.EndedBeforeDevice();
  object["succeeded"] = counts.succeeded;
  // The exact share: scripts compare it with their own.
  const auto yield = counts.Yield();
  object["yield"] = yield ? ordered_json(*yield) : ordered_json(nullptr);
}

ordered_json Device(const DeviceSummary& device) {
  return {{"deviceType", ExactText(device.device_type)},
          {"serialNumber", device.serial_number},
          {"station", ExactText(device.station)},
          {"machineId", MachineId(device.machine_id)},
          {"time", Rfc3339Time(device.latest_usec)},
          {"release", Text(device.latest_release)},
          {"finalMessage", ExactText(device.final_message)},
          {"succeeded", device.succeeded},
          {"lastReceivedRelease", Text(device.last_received_release)},
          {"lastReceivedKnown", !device.last_received_unknown}};
}

// A value pretty-printed at the depth of a member of the top object, in one pass over its text:
// each line break there is one of the layout, as one inside a string is written as an escape.
std::string Member(const ordered_json& value) {
  std::string text;
  for (const char c : value.dump(2)) {
    text += c;
    if (c == '\n') {
      text += "  ";
    }
  }
  return text;
}

// A long list one object a line, each serialised on its own: the whole list is never held as
// one JSON value.
void PutDevices(std::ostream& out, const std::vector<DeviceSummary>& devices) {
  if (devices.empty()) {
    out << "[]";
    return;
  }
  // The first separator opens the array and later ones are commas, so no comma trails the last
  // device.
  const char* separator = "[\n    ";
  for (const auto& device : devices) {
    out << separator << Device(device).dump();
    separator = ",\n    ";
  }
  out << "\n  ]";
}

}  // namespace

void WriteJson(std::ostream& out, const Summary& summary, bool per_day) {
  ordered_json groups = ordered_json::array();
  for (const auto& group : summary.groups) {
    ordered_json object;
    object["release"] = Text(group.release);
    object["station"] = ExactText(group.station);
    object["machineId"] = MachineId(group.machine_id);
    if (per_day) {
      object["day"] = group.day;
    }
    PutCounts(object, group.counts);
    object["devicesProgrammed"] = group.devices_programmed;
    object["failures"] = Counted(group.failures);
    object["failuresByCall"] = Counted(group.failures_by_call);
    object["endedBeforeDevice"] = Counted(group.ended_before_device);
    object["flashSecondsMedian"] = Number(group.flash_seconds_median);
    object["flashSecondsP95"] = Number(group.flash_seconds_p95);
    object["unconfirmedSucceeded"] = group.unconfirmed_succeeded;
    groups.push_back(std::move(object));
  }
  ordered_json stations = ordered_json::array();
  for (const auto& station : summary.stations) {
    ordered_json object;
    object["station"] = ExactText(station.station);
    object["machineId"] = MachineId(station.machine_id);
    PutCounts(object, station.counts);
    object["failures"] = Counted(station.failures);
    object["endedBeforeDevice"] = Counted(station.ended_before_device);
    object["unconfirmedSucceeded"] = station.unconfirmed_succeeded;
    stations.push_back(std::move(object));
  }
  ordered_json station_days = ordered_json::array();
  for (const auto& station_day : summary.station_days) {
    ordered_json object;
    object["station"] = ExactText(station_day.station);
    object["machineId"] = MachineId(station_day.machine_id);
    object["day"] = station_day.day;
    PutCounts(object, station_day.counts);
    station_days.push_back(std::move(object));
  }
  ordered_json unreadable = ordered_json::array();
  for (const auto& record : summary.unreadable) {
    unreadable.push_back({{"time", Rfc3339Time(record.realtime_usec)},
                          {"station", ExactText(record.station)},
                          {"cursor", record.cursor},
                          {"reason", record.reason}});
  }
  ordered_json warnings = ordered_json::array();
  for (const auto& warning : summary.warnings) {
    warnings.push_back(ExactText(warning));
  }
  out << "{\n  \"schema\": 1,\n  \"warnings\": " << Member(warnings)
      << ",\n  \"groups\": " << Member(groups) << ",\n  \"stations\": " << Member(stations)
      << ",\n  \"stationDays\": " << Member(station_days)
      << ",\n  \"failures\": " << Member(Counted(summary.failures))
      << ",\n  \"failuresByCall\": " << Member(Counted(summary.failures_by_call))
      << ",\n  \"devicesToRework\": ";
  PutDevices(out, summary.devices_to_rework);
  out << ",\n  \"devices\": ";
  PutDevices(out, summary.devices);
  out << ",\n  \"unreadable\": " << summary.unreadable.size()
      << ",\n  \"unreadableRecords\": " << Member(unreadable) << "\n}\n";
}

}  // namespace quorvik::report
