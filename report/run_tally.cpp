#include "report/run_tally.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>

namespace quorvik::report {
namespace {

void Count(Counts& counts, const RunRecord& run) {
  ++counts.runs;
  if (run.ReachedDevice()) {
    ++counts.runs_reaching_device;
  }
  if (run.Succeeded()) {
    ++counts.succeeded;
  }
}

void Count(RunOutcomes& outcomes, const RunRecord& run) {
  if (run.UnconfirmedSuccess()) {
    ++outcomes.unconfirmed_succeeded;
    return;
  }
  Count(outcomes.counts, run);
  if (!run.Succeeded()) {
    ++outcomes.failures[run.final_message];
  }
  if (!run.ReachedDevice()) {
    ++outcomes.ended_before_device[run.final_message];
  }
}

// Equal counts are ordered by name, so the result does not depend on the order of the hash map.
Ranking Ranked(const std::unordered_map<std::string, std::uint64_t>& counts) {
  Ranking ranking(counts.begin(), counts.end());
  std::sort(ranking.begin(), ranking.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  return ranking;
}

void Merge(std::unordered_map<std::string, std::uint64_t>& into, const Ranking& ranking) {
  for (const auto& [name, count] : ranking) {
    into[name] += count;
  }
}

// A device's key: its type's bytes may be any, so the type's length leads.
std::string DeviceKey(const std::string& type, const std::string& serial_number) {
  // Type "AB" with serial number "12" gives "2:AB12", and "AB1" with "2" gives "3:AB12"; without
  // the length both would be "AB12".
  return std::to_string(type.size()) + ":" + type + serial_number;
}

// The machines of each host name.
using MachinesByHost = std::map<std::string, std::set<std::string>>;

std::string StationName(const MachinesByHost& machines, const std::string& host,
                        const std::string& machine_id) {
  const auto found = machines.find(host);
  if (found == machines.end() || found->second.size() < 2) {
    return host;
  }
  return host +
         (machine_id.empty() ? " (no machine id)" : " (machine " + machine_id.substr(0, 8) + ")");
}

// One host name on several machines: a station made from the image of another keeps its name.
std::string SharedHostName(const std::string& host, const std::set<std::string>& machine_ids) {
  std::string names;
  for (const auto& machine_id : machine_ids) {
    names += names.empty() ? "" : ", ";
    names +=
        machine_id.empty() ? "records without a machine id" : "machine " + machine_id.substr(0, 8);
  }
  return "the host name " + host + " is on more than one machine (" + names +
         "): their runs are shown apart; each station needs a host name of its own";
}

// Whether the run is the device's latest: runs read in any order, of two at one time the greater
// by station, machine, final message and release, so that one answer stands.
bool LatestOf(const RunRecord& run, const DeviceSummary& device) {
  if (run.realtime_usec != device.latest_usec) {
    return run.realtime_usec > device.latest_usec;
  }
  return std::tie(run.station, run.machine_id, run.final_message, run.release) >=
         std::tie(device.station, device.machine_id, device.final_message, device.latest_release);
}

// Takes a copy of the fields, so the caller can go on using its own. mktime also brings an
// out-of-range day into the next month, which DayOf depends on. A failure or a time before the
// epoch gives 0.
std::uint64_t LocalMidnightUsec(std::tm day) {
  day.tm_hour = day.tm_min = day.tm_sec = 0;
  day.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&day);
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds) * 1000000;
}

}  // namespace

std::optional<double> Percentile(const FlashTimes& times, double share) {
  std::uint64_t count = 0;
  for (const auto& [milliseconds, runs] : times) {
    count += runs;
  }
  if (count == 0) {
    return std::nullopt;
  }
  // The time of a rank, 1 the shortest.
  const auto at = [&](std::uint64_t rank) {
    std::uint64_t ranked = 0;
    for (const auto& [milliseconds, runs] : times) {
      ranked += runs;
      if (ranked >= rank) {
        return static_cast<double>(milliseconds);
      }
    }
    return static_cast<double>(times.rbegin()->first);
  };
  if (share == 0.5 && count % 2 == 0) {
    return (at(count / 2) + at(count / 2 + 1)) / 2000;
  }
  const auto rank = static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(count)));
  return at(std::max<std::uint64_t>(rank, 1)) / 1000;
}

std::string LocalDay(std::uint64_t realtime_usec) {
  const std::time_t seconds = static_cast<std::time_t>(realtime_usec / 1000000);
  std::tm fields{};
  localtime_r(&seconds, &fields);
  // Large enough for three ints of any size with their dashes.
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                fields.tm_mday);
  return text;
}

// The result refers to day_, which the next call may overwrite. The initial range, from 1 to 0,
// holds no time, so the first call computes the day.
const std::string& RunTally::DayOf(std::uint64_t realtime_usec) {
  // Records come in time order: most fall on the day of the one before.
  if (realtime_usec >= day_begin_usec_ && realtime_usec < day_end_usec_) {
    return day_;
  }
  const std::time_t seconds = static_cast<std::time_t>(realtime_usec / 1000000);
  std::tm fields{};
  localtime_r(&seconds, &fields);
  day_ = LocalDay(realtime_usec);
  day_begin_usec_ = LocalMidnightUsec(fields);
  // The end is the next local midnight and not 24 hours later, because a day on which the clocks
  // change is shorter or longer.
  ++fields.tm_mday;
  day_end_usec_ = LocalMidnightUsec(fields);
  return day_;
}

// Found by a view of the key, made only when it is new: most runs are of a station and group seen.
template <typename Map, typename View, typename... Made>
typename Map::mapped_type& Entry(Map& map, const View& view, Made&&... made) {
  auto found = map.find(view);
  if (found == map.end()) {
    found = map.try_emplace(std::make_from_tuple<typename Map::key_type>(view), made...).first;
  }
  return found->second;
}

RunTally::Group& RunTally::GroupOf(const RunRecord& run, const std::string& day) {
  const std::tuple<std::optional<std::string_view>, std::string_view, std::string_view,
                   std::string_view>
      view(run.release ? std::optional<std::string_view>(*run.release) : std::nullopt, run.station,
           run.machine_id, day);
  Group made;
  made.index = static_cast<std::uint32_t>(groups_.size());
  return Entry(groups_, view, std::move(made));
}

void RunTally::Add(const RunRecord& run) {
  static const std::string kNoDay;
  const std::string& day = DayOf(run.realtime_usec);
  Group& group = GroupOf(run, per_day_ ? day : kNoDay);
  Count(group.outcomes, run);
  Count(
      Entry(stations_, std::tuple<std::string_view, std::string_view>(run.station, run.machine_id)),
      run);
  // A success that the server does not confirm tells nothing of its device: it must not make
  // one look programmed.
  if (run.UnconfirmedSuccess()) {
    return;
  }
  Count(Entry(station_days_, std::tuple<std::string_view, std::string_view, std::string_view>(
                                 run.station, run.machine_id, day)),
        run);
  if (!run.Succeeded() && run.failed_call) {
    ++group.failures_by_call[*run.failed_call];
  }
  // Held to the millisecond the record gives, exactly: a float of seconds loses it from hours up.
  if (run.flash_seconds) {
    ++group.flash_times[static_cast<std::uint32_t>(std::llround(*run.flash_seconds * 1000))];
  }
  if (run.ReachedDevice()) {
    AddDevice(run, group);
  }
}

void RunTally::AddDevice(const RunRecord& run, Group& group) {
  const auto [found, added] = device_indexes_.try_emplace(
      DeviceKey(*run.device_type, *run.serial_number), static_cast<std::uint32_t>(devices_.size()));
  if (added) {
    DeviceSummary& device = devices_.emplace_back();
    device.device_type = *run.device_type;
    device.serial_number = *run.serial_number;
    programmed_in_.emplace_back();
  }
  if (run.Succeeded()) {
    auto& groups = programmed_in_[found->second];
    if (std::find(groups.rbegin(), groups.rend(), group.index) == groups.rend()) {
      groups.push_back(group.index);
      ++group.devices_programmed;
    }
  }
  DeviceSummary& device = devices_[found->second];
  if (LatestOf(run, device)) {
    device.latest_usec = run.realtime_usec;
    device.station = run.station;
    device.machine_id = run.machine_id;
    device.latest_release = run.release;
    device.final_message = run.final_message;
    device.succeeded = run.Succeeded();
  }
  if (run.realtime_usec < device.last_received_usec) {
    return;
  }
  const bool received = run.holds == DeviceHolds::kTheRelease ||
                        (run.holds == DeviceHolds::kAsTheRunTells && run.flash_seconds);
  // Of two flashes at one time, one that may have left anything stands, then the greater release.
  const bool tie = device.last_received_usec != 0 && run.realtime_usec == device.last_received_usec;
  if (tie && (device.last_received_unknown || (run.holds != DeviceHolds::kUnknown &&
                                               run.release <= device.last_received_release))) {
    return;
  }
  if (run.holds == DeviceHolds::kUnknown || (received && run.release)) {
    device.last_received_usec = run.realtime_usec;
    device.last_received_unknown = run.holds == DeviceHolds::kUnknown;
    device.last_received_release = device.last_received_unknown ? std::nullopt : run.release;
  }
}

Summary RunTally::Finish() {
  Summary summary;
  MachinesByHost machines;
  for (const auto& [key, outcomes] : stations_) {
    machines[std::get<0>(key)].insert(std::get<1>(key));
  }
  for (const auto& record : unreadable_) {
    // A record without a host name is damaged: it names no station to tell apart.
    if (!record.station.empty()) {
      machines[record.station].insert(record.machine_id);
    }
  }
  for (const auto& [host, machine_ids] : machines) {
    if (machine_ids.size() > 1) {
      warnings_.push_back(SharedHostName(host, machine_ids));
    }
  }
  std::unordered_map<std::string, std::uint64_t> failures;
  std::unordered_map<std::string, std::uint64_t> failures_by_call;
  for (auto& [key, group] : groups_) {
    GroupSummary out;
    std::tie(out.release, out.station, out.machine_id, out.day) = key;
    out.station = StationName(machines, out.station, out.machine_id);
    out.counts = group.outcomes.counts;
    out.unconfirmed_succeeded = group.outcomes.unconfirmed_succeeded;
    out.devices_programmed = group.devices_programmed;
    out.failures = Ranked(group.outcomes.failures);
    out.failures_by_call = Ranked(group.failures_by_call);
    out.ended_before_device = Ranked(group.outcomes.ended_before_device);
    out.flash_seconds_median = Percentile(group.flash_times, 0.5);
    out.flash_seconds_p95 = Percentile(group.flash_times, 0.95);
    Merge(failures, out.failures);
    Merge(failures_by_call, out.failures_by_call);
    summary.groups.push_back(std::move(out));
  }
  summary.failures = Ranked(failures);
  summary.failures_by_call = Ranked(failures_by_call);
  for (const auto& [key, outcomes] : stations_) {
    const auto& [host, machine_id] = key;
    summary.stations.push_back({StationName(machines, host, machine_id), machine_id,
                                outcomes.counts, outcomes.unconfirmed_succeeded,
                                Ranked(outcomes.failures), Ranked(outcomes.ended_before_device)});
  }
  for (const auto& [key, counts] : station_days_) {
    const auto& [host, machine_id, day] = key;
    summary.station_days.push_back(
        {StationName(machines, host, machine_id), machine_id, day, counts});
  }
  device_indexes_.clear();
  programmed_in_.clear();
  for (auto& device : devices_) {
    device.station = StationName(machines, device.station, device.machine_id);
  }
  for (auto& record : unreadable_) {
    record.station = StationName(machines, record.station, record.machine_id);
  }
  summary.devices = std::move(devices_);
  std::sort(summary.devices.begin(), summary.devices.end(), [](const auto& a, const auto& b) {
    return std::tie(a.device_type, a.serial_number) < std::tie(b.device_type, b.serial_number);
  });
  for (const auto& device : summary.devices) {
    if (!device.succeeded) {
      summary.devices_to_rework.push_back(device);
    }
  }
  // Read from several files at once, in no fixed order.
  std::sort(unreadable_.begin(), unreadable_.end(), [](const auto& a, const auto& b) {
    return std::tie(a.realtime_usec, a.station, a.machine_id, a.cursor, a.reason) <
           std::tie(b.realtime_usec, b.station, b.machine_id, b.cursor, b.reason);
  });
  summary.unreadable = std::move(unreadable_);
  summary.warnings = std::move(warnings_);
  return summary;
}

}  // namespace quorvik::report
