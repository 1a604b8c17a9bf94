// Counts run records as they are read, keeping per record only what the summary needs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "report/read_journal.h"
#include "report/run_record.h"
#include "report/summary.h"

namespace quorvik::report {

// Flash times in milliseconds, each with the runs that took it: a group's runs take a few hundred
// times, where a list of every run's time would grow with the runs.
using FlashTimes = std::map<std::uint32_t, std::uint64_t>;

// How runs ended, by final message: counted alike for a group and for a station.
struct RunOutcomes {
  Counts counts;
  std::uint64_t unconfirmed_succeeded = 0;
  std::unordered_map<std::string, std::uint64_t> failures;
  std::unordered_map<std::string, std::uint64_t> ended_before_device;
};

class RunTally {
 public:
  explicit RunTally(bool per_day) : per_day_(per_day) {}

  void Add(const RunRecord& run);
  void AddUnreadable(UnreadableRecord record) { unreadable_.push_back(std::move(record)); }
  void AddWarning(std::string text) { warnings_.push_back(std::move(text)); }
  Summary Finish();

 private:
  struct Group {
    std::uint32_t index = 0;  // in the order made
    RunOutcomes outcomes;
    std::uint64_t devices_programmed = 0;
    std::unordered_map<std::string, std::uint64_t> failures_by_call;
    FlashTimes flash_times;
  };
  // Release, host name, machine id, day; looked up by views of a run's, made of them only when
  // new.
  using GroupKey = std::tuple<std::optional<std::string>, std::string, std::string, std::string>;
  // Host name, machine id.
  using StationKey = std::tuple<std::string, std::string>;
  // Host name, machine id, day.
  using StationDayKey = std::tuple<std::string, std::string, std::string>;

  const std::string& DayOf(std::uint64_t realtime_usec);
  Group& GroupOf(const RunRecord& run, const std::string& day);
  void AddDevice(const RunRecord& run, Group& group);

  bool per_day_;
  std::map<GroupKey, Group, std::less<>> groups_;
  std::map<StationKey, RunOutcomes, std::less<>> stations_;
  std::map<StationDayKey, Counts, std::less<>> station_days_;
  // Each device once, in the order first seen; the key map holds its index.
  std::vector<DeviceSummary> devices_;
  std::unordered_map<std::string, std::uint32_t> device_indexes_;
  // For each device, the groups whose successes programmed it, newest last: a few, where a set
  // of devices for each group held a node for each pair.
  std::vector<std::vector<std::uint32_t>> programmed_in_;
  std::vector<UnreadableRecord> unreadable_;
  std::vector<std::string> warnings_;
  // The local day of the last record, and where it starts and ends.
  std::string day_;
  std::uint64_t day_begin_usec_ = 1;
  std::uint64_t day_end_usec_ = 0;
};

// The time in seconds below which the given share of the sorted times lies: the nearest rank,
// except that the median of an even count is the mean of the middle two.
std::optional<double> Percentile(const FlashTimes& times, double share);

// YYYY-MM-DD of a time in the local time zone.
std::string LocalDay(std::uint64_t realtime_usec);

}  // namespace quorvik::report
