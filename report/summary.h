// What the report says, as plain records that every output form writes out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/read_journal.h"

namespace quorvik::report {

// A name and its count, most frequent first (then by name).
using Ranking = std::vector<std::pair<std::string, std::uint64_t>>;

struct Counts {
  std::uint64_t runs = 0;
  std::uint64_t runs_reaching_device = 0;
  std::uint64_t succeeded = 0;
  // Those that ended before a device was chosen: they are not in the yield, so they are shown
  // beside it, or a station whose server is down would read as all well.
  std::uint64_t EndedBeforeDevice() const { return runs - runs_reaching_device; }
  // Succeeded over runs reaching a device; none when no run reached one.
  std::optional<double> Yield() const {
    if (runs_reaching_device == 0) {
      return std::nullopt;
    }
    return static_cast<double>(succeeded) / static_cast<double>(runs_reaching_device);
  }
};

// A station's name is its host name, followed by its machine where that host name is on more
// than one: "station-1 (machine 11111111)", "station-1 (no machine id)".

// The runs of one release on one station (and, when asked, one day).
struct GroupSummary {
  std::optional<std::string> release;  // none: the runs ended before the block was validated
  std::string station;
  std::string machine_id;  // empty: the records name none
  std::string day;         // YYYY-MM-DD local time; empty unless days are asked for
  Counts counts;
  // The runs that told of success and that the station's server does not confirm: in no other
  // number, the yield's least of all.
  std::uint64_t unconfirmed_succeeded = 0;
  std::uint64_t devices_programmed = 0;
  Ranking failures;             // by final message
  Ranking failures_by_call;     // by the server call that failed, where the record names it
  Ranking ended_before_device;  // by final message
  std::optional<double> flash_seconds_median;
  std::optional<double> flash_seconds_p95;
};

// Every run of one station, whatever its release.
struct StationSummary {
  std::string station;
  std::string machine_id;  // empty: the records name none
  Counts counts;
  std::uint64_t unconfirmed_succeeded = 0;
  Ranking failures;             // by final message
  Ranking ended_before_device;  // by final message
};

struct StationDay {
  std::string station;
  std::string machine_id;
  std::string day;
  Counts counts;
};

// One device (type and serial number): its latest run and the release it last received, that
// is the release of its latest run whose flash completed.
struct DeviceSummary {
  std::string device_type;
  std::string serial_number;
  std::string station;
  std::string machine_id;
  std::uint64_t latest_usec = 0;
  std::optional<std::string> latest_release;
  std::string final_message;
  bool succeeded = false;
  std::optional<std::string> last_received_release;
  std::uint64_t last_received_usec = 0;
  // Its latest flash was interrupted, or cut short at the server: it may hold anything.
  bool last_received_unknown = false;
};

struct Summary {
  std::vector<GroupSummary> groups;
  std::vector<StationSummary> stations;  // by station
  std::vector<StationDay> station_days;
  std::vector<DeviceSummary> devices;            // by type, then serial number
  std::vector<DeviceSummary> devices_to_rework;  // those whose latest run did not succeed
  Ranking failures;                              // over every group
  Ranking failures_by_call;
  std::vector<UnreadableRecord> unreadable;
  // Why runs may be left out, or none shown: each form tells them before its numbers.
  std::vector<std::string> warnings;
};

}  // namespace quorvik::report
