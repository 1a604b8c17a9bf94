// Pairs the entries of one run by its group (QUORVIK_GROUP_UUID): the flash's entry that the tool
// sends before the flash call, the run's end, and the server's word on what the flash left in
// the device and on the device's reset. Entries come in the journal's order, which across files
// need not be a run's own: each is taken in either order. Only the groups still waiting for an
// entry are kept: a run's end read before its flash's entry is not, since records of a tool older
// than the flash's entry name a group and never have one; the journal's index of the group tells at
// Finish instead.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "report/run_record.h"

namespace quorvik::report {

// An entry of the station's programming server's of a flash or a reset, from its unit.
struct ServerWord {
  std::string station;
  std::string machine_id;
  // What the flash left in the device, where the entry is of a flash the server finished.
  std::optional<DeviceHolds> holds;
  bool flash_written = false;
  bool reset_accepted = false;
};

class RecordPairing {
 public:
  explicit RecordPairing(std::function<void(const RunRecord&)> counted)
      : counted_(std::move(counted)) {}

  void RunEnded(RunRecord run);
  // `interrupted` as ReadFlashBegan gives it: counted at Finish unless its run's end is read.
  void FlashBegan(RunRecord interrupted);
  // Taken only for a group whose tool's entry has been read. A success whose flash's entry, the
  // server's flash written and reset accepted and its run's end are all of one station's is
  // counted confirmed.
  void ServerTold(const std::string& group_id, const ServerWord& word);
  // A run's end of the group that is not counted (after the report's period, or unreadable): its
  // flash was not interrupted.
  void RunNotCounted(const std::string& group_id);
  // Counts the flashes begun whose run never ended, and the runs that still wait for the
  // server's word, oldest first. `run_ended` tells whether the journal holds a run's end of a
  // group, read before its flash's entry or not counted.
  void Finish(const std::function<bool(const std::string& group_id)>& run_ended);

 private:
  struct OpenGroup {
    std::optional<RunRecord> interrupted;  // a flash begun, no run's end read yet
    std::optional<RunRecord> waiting;      // a run's end that waits for the server's word
    std::optional<DeviceHolds> told;       // the server's word, read before the run's end
    // Of the flash begun's station, by the server's entries read while it is open.
    bool flash_written = false;
    bool reset_accepted = false;
  };
  void Count(RunRecord run, std::optional<DeviceHolds> told);

  std::function<void(const RunRecord&)> counted_;
  std::unordered_map<std::string, OpenGroup> open_;
};

}  // namespace quorvik::report
