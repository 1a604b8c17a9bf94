#include "report/run_tally.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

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
  Count(outcomes.counts, run);
  if (!run.Succeeded()) {
    ++outcomes.failures[run.final_message];
  }
  if (!run.ReachedDevice()) {
    ++outcomes.ended_before_device[run.final_message];
  }
}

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
  return std::to_string(type.size()) + ":" + type + serial_number;
}

std::uint64_t LocalMidnightUsec(std::tm day) {
  day.tm_hour = day.tm_min = day.tm_sec = 0;
  day.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&day);
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds) * 1000000;
}

}  // namespace

std::optional<double> Percentile(std::vector<std::uint32_t>& milliseconds, double share) {
  if (milliseconds.empty()) {
    return std::nullopt;
  }
  const std::size_t count = milliseconds.size();
  if (share == 0.5 && count % 2 == 0) {
    const auto upper = milliseconds.begin() + count / 2;
    std::nth_element(milliseconds.begin(), upper, milliseconds.end());
    const std::uint32_t lower = *std::max_element(milliseconds.begin(), upper);
    return (static_cast<double>(lower) + *upper) / 2000;
  }
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(count)));
  const auto at = milliseconds.begin() + (rank == 0 ? 0 : rank - 1);
  std::nth_element(milliseconds.begin(), at, milliseconds.end());
  return *at / 1000.0;
}

std::string LocalDay(std::uint64_t realtime_usec) {
  const std::time_t seconds = static_cast<std::time_t>(realtime_usec / 1000000);
  std::tm fields{};
  localtime_r(&seconds, &fields);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                fields.tm_mday);
  return text;
}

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
  ++fields.tm_mday;
  day_end_usec_ = LocalMidnightUsec(fields);
  return day_;
}

void RunTally::Add(const RunRecord& run) {
  const std::string& day = DayOf(run.realtime_usec);
  Group& group = groups_[GroupKey(run.release, run.station, per_day_ ? day : std::string())];
  Count(group.outcomes, run);
  Count(stations_[run.station], run);
  Count(station_days_[{run.station, day}], run);
  if (!run.Succeeded() && run.failed_call) {
    ++group.failures_by_call[*run.failed_call];
  }
  // Held to the millisecond the record gives, exactly: a float of seconds loses it from hours up.
  if (run.flash_seconds) {
    group.flash_milliseconds.push_back(
        static_cast<std::uint32_t>(std::llround(*run.flash_seconds * 1000)));
  }
  if (!run.ReachedDevice()) {
    return;
  }
  const auto [found, added] = device_indexes_.try_emplace(
      DeviceKey(*run.device_type, *run.serial_number), static_cast<std::uint32_t>(devices_.size()));
  if (added) {
    DeviceSummary& device = devices_.emplace_back();
    device.device_type = *run.device_type;
    device.serial_number = *run.serial_number;
  }
  if (run.Succeeded()) {
    group.programmed.insert(found->second);
  }
  DeviceSummary& device = devices_[found->second];
  if (run.realtime_usec >= device.latest_usec) {
    device.latest_usec = run.realtime_usec;
    device.station = run.station;
    device.latest_release = run.release;
    device.final_message = run.final_message;
    device.succeeded = run.Succeeded();
  }
  if (run.flash_seconds && run.release && run.realtime_usec >= device.last_received_usec) {
    device.last_received_usec = run.realtime_usec;
    device.last_received_release = run.release;
  }
}

Summary RunTally::Finish() {
  Summary summary;
  std::unordered_map<std::string, std::uint64_t> failures;
  std::unordered_map<std::string, std::uint64_t> failures_by_call;
  for (auto& [key, group] : groups_) {
    GroupSummary out;
    std::tie(out.release, out.station, out.day) = key;
    out.counts = group.outcomes.counts;
    out.devices_programmed = group.programmed.size();
    out.failures = Ranked(group.outcomes.failures);
    out.failures_by_call = Ranked(group.failures_by_call);
    out.ended_before_device = Ranked(group.outcomes.ended_before_device);
    out.flash_seconds_median = Percentile(group.flash_milliseconds, 0.5);
    out.flash_seconds_p95 = Percentile(group.flash_milliseconds, 0.95);
    Merge(failures, out.failures);
    Merge(failures_by_call, out.failures_by_call);
    summary.groups.push_back(std::move(out));
  }
  summary.failures = Ranked(failures);
  summary.failures_by_call = Ranked(failures_by_call);
  for (const auto& [station, outcomes] : stations_) {
    summary.stations.push_back({station, outcomes.counts, Ranked(outcomes.failures),
                                Ranked(outcomes.ended_before_device)});
  }
  for (const auto& [key, counts] : station_days_) {
    summary.station_days.push_back({key.first, key.second, counts});
  }
  device_indexes_.clear();
  summary.devices = std::move(devices_);
  std::sort(summary.devices.begin(), summary.devices.end(), [](const auto& a, const auto& b) {
    return std::tie(a.device_type, a.serial_number) < std::tie(b.device_type, b.serial_number);
  });
  for (const auto& device : summary.devices) {
    if (!device.succeeded) {
      summary.devices_to_rework.push_back(device);
    }
  }
  summary.unreadable = std::move(unreadable_);
  return summary;
}

}  // namespace quorvik::report
