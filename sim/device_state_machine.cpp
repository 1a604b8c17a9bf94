/*
 * Keeps each device's state in memory in step with its files while clients acquire groups, flash
 * and reset. A flash goes from AcquireGroup to ClaimForFlash, then BeginWriting and FinishWriting,
 * or GiveUpClaim instead; the new release runs only after Reset. State changes are made on a copy
 * and handed to Store, which saves it before memory takes it. Because Store lets the lock go while
 * it saves, `claimedByFlash` is what keeps other writers off the device in between.
 */
#include "sim/device_state_machine.h"

#include <functional>
#include <string>

#include "sim/code_block_check.h"
#include "sim/device_status.h"
#include "sim/log_line.h"
#include "sim/presented_record.h"

namespace vorlane_sim {

namespace {

// Runs one write of the device's files; a write that fails is logged and changes nothing else.
bool Written(std::size_t device, const std::function<void()>& write) {
  // A std::exception stops here and becomes false, so callers can still put their claim and state
  // in order after a failed write.
  try {
    write();
    return true;
  } catch (const std::exception& error) {
    LogLine(LOG_ERR, "a device's files not written",
            "device " + std::to_string(device) + ": " + error.what());
    return false;
  }
}

}  // namespace

DeviceStateMachine::DeviceStateMachine(const Fleet& fleet, StateFolder folder)
    : fleet_(fleet), folder_(std::move(folder)) {
  for (std::size_t device = 0; device < fleet_.devices.size(); ++device) {
    SavedState saved = folder_.Load(fleet_.devices[device]);
    if (!saved.damage.empty()) {
      LogLine(LOG_WARNING, "the damaged state file of device " + std::to_string(device),
              folder_.StateFile(fleet_.devices[device]).string() + ": damaged (" + saved.damage +
                  "): device " + std::to_string(device) + " is shown without code");
    }
    // Pushed in fleet order, damaged or not, so that an index into `devices_` is also the index
    // into `fleet_.devices`; the other methods rely on this.
    devices_.push_back({std::move(saved.state), {}, {}});
  }
  for (const UnownedFile& file : folder_.UnownedFiles(fleet_)) {
    LogLine(LOG_NOTICE, "a state file of no device of the fleet",
            file.path.string() +
                (file.namedByPlace
                     ? ": named by a place in the fleet, as older simulators did, which does not "
                       "say what device it was written for: not used, left as it is"
                     : ": of no device of this fleet: not used, left as it is"));
  }
}

std::vector<std::uint8_t> DeviceStateMachine::DetectionRecords() const {
  std::vector<std::uint8_t> records;
  std::lock_guard lock(mutex_);
  for (std::size_t device = 0; device < devices_.size(); ++device) {
    const DeviceRecordBytes record =
        PresentedRecord(fleet_.devices[device], devices_[device].state);
    records.insert(records.end(), record.begin(), record.end());
  }
  return records;
}

DeviceStateMachine::Group DeviceStateMachine::AcquireGroup(std::size_t device,
                                                           const std::string& client,
                                                           const std::string& groupId) {
  std::lock_guard lock(mutex_);
  Device& held = devices_[device];
  // A claim refuses even the group's holder. Otherwise the holder may acquire again, which
  // replaces the group identifier and yields a new handle.
  if (held.claimedByFlash || (!held.groupHolder.empty() && held.groupHolder != client)) {
    return {kGroupBusy, 0};
  }
  held.groupHolder = client;
  held.groupId = groupId;
  // Raised before use, so the first handle is 1 and 0 stays free to mean that no group was given.
  return {kAccepted, ++lastGroupHandle_};
}

std::string DeviceStateMachine::GroupIdOf(std::size_t device, const std::string& client) const {
  std::lock_guard lock(mutex_);
  const Device& held = devices_[device];
  return held.groupHolder == client ? held.groupId : std::string();
}

// `lock` must be held on entry and is held again on return. Other calls may run in between, and
// the whole state is then overwritten, so the caller must be the device's only writer at that
// time.
bool DeviceStateMachine::Store(std::size_t device, const DeviceState& state,
                               std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  const bool saved = Written(device, [&] { folder_.Save(fleet_.devices[device], state); });
  lock.lock();
  if (saved) {
    devices_[device].state = state;
  }
  return saved;
}

std::uint16_t DeviceStateMachine::ClaimForFlash(std::size_t device, const std::string& client,
                                                std::uint16_t blockStatus) {
  std::lock_guard lock(mutex_);
  Device& held = devices_[device];
  // The order decides the answer: a client without the group that sends a block with a bad
  // checksum gets kGroupNotHeld, not kBadChecksum.
  if (held.groupHolder != client) {
    return kGroupNotHeld;
  }
  if (blockStatus != kAccepted) {
    return blockStatus;
  }
  if (held.claimedByFlash) {
    return kGroupBusy;
  }
  held.claimedByFlash = true;
  return kAccepted;
}

std::uint16_t DeviceStateMachine::BeginWriting(std::size_t device) {
  std::unique_lock lock(mutex_);
  DeviceState writing = devices_[device].state;
  writing.flashing = true;
  // A release flashed earlier but not yet started is dropped, as FinishWriting replaces the one
  // block file it came from.
  writing.pending.reset();
  if (!Store(device, writing, lock)) {
    // The claim ends here on failure, so FinishWriting must not follow.
    devices_[device].claimedByFlash = false;
    return kWriteFailed;
  }
  return kAccepted;
}

std::uint16_t DeviceStateMachine::FinishWriting(std::size_t device,
                                                std::span<const std::uint8_t> block) {
  // The block goes to disk before the state that names it as pending; the other way round, a crash
  // in between could leave a pending release whose block was never stored. No lock is held yet, so
  // detection goes on meanwhile.
  const bool stored = Written(device, [&] { folder_.SaveBlock(fleet_.devices[device], block); });
  std::unique_lock lock(mutex_);
  DeviceState written = devices_[device].state;
  written.flashing = false;
  written.pending = ReleaseOfBlock(block);
  std::uint16_t status = kAccepted;
  if (!stored || !Store(device, written, lock)) {
    // The flash is spoilt. A state file that still says it is being written means no code too,
    // so the device has none whether or not this is saved.
    DeviceState spoilt;
    spoilt.code = DeviceState::Code::None;
    Store(device, spoilt, lock);
    // Store leaves memory alone when saving fails, so the state is set here for that case too.
    devices_[device].state = spoilt;
    status = kWriteFailed;
  }
  // Cleared last: Store lets the lock go, and an earlier release would let a Reset or another
  // flash in before the final state is set.
  devices_[device].claimedByFlash = false;
  return status;
}

void DeviceStateMachine::GiveUpClaim(std::size_t device) {
  std::lock_guard lock(mutex_);
  devices_[device].claimedByFlash = false;
}

std::uint16_t DeviceStateMachine::Reset(std::size_t device, const std::string& client) {
  std::unique_lock lock(mutex_);
  const Device& held = devices_[device];
  if (held.groupHolder != client) {
    return kGroupNotHeld;
  }
  if (held.claimedByFlash) {
    return kGroupBusy;
  }
  // With nothing pending a reset succeeds without touching the files.
  if (!held.state.pending) {
    return kAccepted;
  }
  // With 2.0.3 running and 2.1.0 pending, the copy becomes Flashed, running 2.1.0, nothing
  // pending. If saving fails, memory still has 2.1.0 pending and a later reset can try again.
  DeviceState restarted = held.state;
  restarted.code = DeviceState::Code::Flashed;
  restarted.running = *restarted.pending;
  restarted.pending.reset();
  return Store(device, restarted, lock) ? kAccepted : kWriteFailed;
}

void DeviceStateMachine::MarkInterrupted(std::size_t device) {
  std::unique_lock lock(mutex_);
  // A flash that has claimed the device writes its files alone. Its first step records it as
  // being written; before that step nothing of the device had been written yet.
  if (devices_[device].claimedByFlash) {
    return;
  }
  DeviceState interrupted = devices_[device].state;
  // The flag alone is enough: on the next load it turns into no code and no pending release,
  // whatever else the file says.
  interrupted.flashing = true;
  Store(device, interrupted, lock);
}

void DeviceStateMachine::ReleaseGroupsOf(const std::string& client) {
  std::lock_guard lock(mutex_);
  for (std::size_t device = 0; device < devices_.size(); ++device) {
    Device& held = devices_[device];
    // Only the group is given up. A flash already claimed goes on, and the device stays busy until
    // that flash ends.
    if (held.groupHolder == client) {
      held.groupHolder.clear();
      held.groupId.clear();
      LogLine(LOG_INFO, "a group released",
              "device " + std::to_string(device) + ": group released, " + client + " has gone");
    }
  }
}

}  // namespace vorlane_sim
