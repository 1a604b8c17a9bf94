// Pairs the entries of one run by its group (QUORVIK_GROUP_UUID): the flash's entry that the tool
// sends before the flash call, the run's end, and the server's word on what the flash left in
// the device and on the device's reset. Files are read together, so entries come in no order a
// run's own entries keep: each is taken in any order, and what a run is counted as does not
// depend on it. Only the groups still waiting for an entry are kept: a run's end read before its
// flash's entry is not, since records of a tool older than the flash's entry name a group and
// never have one; the journal's index of the group tells at Finish instead, as it tells what the
// server's word left in the devices of the runs counted then.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "report/run_record.h"

namespace quorvik::report {

// An entry of the station's programming server's of a flash or a reset, from its unit, as views
// of the entry's texts.
struct ServerWord {
  std::string_view station;
  std::string_view machine_id;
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
  // Taken only for a group whose flash's entry has been read. A success whose flash's entry, the
  // server's flash written and reset accepted and its run's end are all of one station's is
  // counted confirmed; one read otherwise is left to be confirmed in the journal's index.
  void ServerTold(std::string_view group_id, const ServerWord& word);
  // A run's end of the group that is not counted (after the report's period, or unreadable): its
  // flash was not interrupted.
  void RunNotCounted(std::string_view group_id);
  // What the journal's index tells of a group, whatever order its entries were read in.
  struct Lookups {
    // Whether the journal holds a run's end of the group, counted or not.
    std::function<bool(const std::string& group_id)> run_ended;
    // What the first of the server's entries of the group that tells of the flash's end says
    // the device holds.
    std::function<std::optional<DeviceHolds>(const std::string& group_id)> server_holds;
  };
  // Counts the flashes begun whose run never ended, and the runs whose flash's outcome only the
  // server knows, each with the server's word, oldest first.
  void Finish(const Lookups& lookups);

 private:
  struct OpenGroup {
    std::optional<RunRecord> interrupted;  // a flash begun, no run's end read yet
    std::optional<RunRecord> waiting;      // a run's end that waits for the server's word
    // Of the flash begun's station, by the server's entries read while it is open.
    bool flash_written = false;
    bool reset_accepted = false;
  };

  // Looked up by a view of an entry's group, with no copy of it.
  struct GroupHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view group_id) const {
      return std::hash<std::string_view>()(group_id);
    }
  };

  std::function<void(const RunRecord&)> counted_;
  std::unordered_map<std::string, OpenGroup, GroupHash, std::equal_to<>> open_;
};

}  // namespace quorvik::report
