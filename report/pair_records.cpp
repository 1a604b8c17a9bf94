#include "report/pair_records.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace quorvik::report {

void RecordPairing::RunEnded(RunRecord run) {
  if (!run.group_id) {
    counted_(run);
    return;
  }
  const auto found = open_.find(*run.group_id);
  const bool flash_open = found != open_.end() && !found->second.waiting;
  if (flash_open) {
    const OpenGroup& group = found->second;
    run.confirmed = group.interrupted && group.flash_written && group.reset_accepted &&
                    group.interrupted->station == run.station &&
                    group.interrupted->machine_id == run.machine_id;
  }
  // Such runs are few: a server gone during the flash.
  if (run.FlashOutcomeUnknown()) {
    OpenGroup& group = flash_open ? found->second : open_[*run.group_id];
    group.interrupted.reset();
    if (!group.waiting) {
      group.waiting = std::move(run);
      return;
    }
  } else if (flash_open) {
    open_.erase(found);
  }
  counted_(run);
}

void RecordPairing::FlashBegan(RunRecord interrupted) {
  OpenGroup& group = open_[*interrupted.group_id];
  if (!group.waiting && !group.interrupted) {
    group.interrupted = std::move(interrupted);
  }
}

void RecordPairing::ServerTold(std::string_view group_id, const ServerWord& word) {
  const auto found = open_.find(group_id);
  if (found == open_.end()) {
    return;
  }
  OpenGroup& group = found->second;
  if (group.interrupted && group.interrupted->station == word.station &&
      group.interrupted->machine_id == word.machine_id) {
    group.flash_written = group.flash_written || word.flash_written;
    group.reset_accepted = group.reset_accepted || word.reset_accepted;
  }
}

void RecordPairing::RunNotCounted(std::string_view group_id) {
  const auto found = open_.find(group_id);
  if (found != open_.end() && found->second.interrupted) {
    open_.erase(found);
  }
}

void RecordPairing::Finish(const Lookups& lookups) {
  std::vector<RunRecord> left;
  for (auto& [group_id, group] : open_) {
    if (group.waiting) {
      left.push_back(std::move(*group.waiting));
    } else if (group.interrupted && !lookups.run_ended(group_id)) {
      left.push_back(std::move(*group.interrupted));
    }
  }
  open_.clear();
  std::sort(left.begin(), left.end(), [](const RunRecord& a, const RunRecord& b) {
    return std::tie(a.realtime_usec, a.group_id) < std::tie(b.realtime_usec, b.group_id);
  });
  for (auto& run : left) {
    if (const auto told = lookups.server_holds(*run.group_id)) {
      run.holds = *told;
    }
    counted_(run);
  }
}

}  // namespace quorvik::report
