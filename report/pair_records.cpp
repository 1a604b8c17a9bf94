#include "report/pair_records.h"

#include <algorithm>
#include <vector>

namespace quorvik::report {

void RecordPairing::Count(RunRecord run, std::optional<DeviceHolds> told) {
  if (told) {
    run.holds = *told;
  }
  counted_(run);
}

void RecordPairing::RunEnded(RunRecord run) {
  if (!run.group_id) {
    counted_(run);
    return;
  }
  const auto found = open_.find(*run.group_id);
  if (found == open_.end()) {
    if (run.FlashOutcomeUnknown()) {
      open_[*run.group_id].waiting = std::move(run);
      return;
    }
    counted_(run);
    return;
  }
  OpenGroup& group = found->second;
  run.confirmed = group.interrupted && group.flash_written && group.reset_accepted &&
                  group.interrupted->station == run.station &&
                  group.interrupted->machine_id == run.machine_id;
  group.interrupted.reset();
  if (run.FlashOutcomeUnknown() && !group.told) {
    group.waiting = std::move(run);
    return;
  }
  const std::optional<DeviceHolds> told =
      run.FlashOutcomeUnknown() ? group.told : std::optional<DeviceHolds>();
  open_.erase(found);
  Count(std::move(run), told);
}

void RecordPairing::FlashBegan(RunRecord interrupted) {
  OpenGroup& group = open_[*interrupted.group_id];
  if (!group.waiting && !group.interrupted) {
    group.interrupted = std::move(interrupted);
  }
}

void RecordPairing::ServerTold(const std::string& group_id, const ServerWord& word) {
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
  if (!word.holds) {
    return;
  }
  if (group.waiting) {
    RunRecord run = std::move(*group.waiting);
    open_.erase(found);
    Count(std::move(run), word.holds);
    return;
  }
  // The first word stands: a flash written and then not reset holds the release all the same.
  if (!group.told) {
    group.told = word.holds;
  }
}

void RecordPairing::RunNotCounted(const std::string& group_id) {
  const auto found = open_.find(group_id);
  if (found != open_.end() && found->second.interrupted) {
    open_.erase(found);
  }
}

void RecordPairing::Finish(const std::function<bool(const std::string& group_id)>& run_ended) {
  std::vector<std::pair<RunRecord, std::optional<DeviceHolds>>> left;
  for (auto& [group_id, group] : open_) {
    if (group.waiting) {
      left.emplace_back(std::move(*group.waiting), std::nullopt);
    } else if (group.interrupted && !run_ended(group_id)) {
      left.emplace_back(std::move(*group.interrupted), group.told);
    }
  }
  open_.clear();
  std::sort(left.begin(), left.end(), [](const auto& a, const auto& b) {
    return a.first.realtime_usec < b.first.realtime_usec;
  });
  for (auto& [run, told] : left) {
    Count(std::move(run), told);
  }
}

}  // namespace quorvik::report
