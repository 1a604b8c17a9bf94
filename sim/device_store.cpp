/*
 * Tracks what each device runs and which client holds its group, saving state changes to the state
 * folder. StartFlash marks the device as flashing, FinishFlash stores the block and leaves its
 * release pending, and Reset makes that release the running one. The `flashing` flag of the state
 * also serves as the claim that keeps others off the device. Methods hold the one mutex
 * throughout, file writes included, so detection waits while a file is saved.
 */
#include "sim/device_store.h"

#include <iostream>

#include "sim/code_block_check.h"
#include "sim/device_status.h"

DeviceStore::DeviceStore(const Fleet& fleet, StateFolder folder)
    : fleet_(fleet), folder_(std::move(folder)) {
  for (std::size_t device = 0; device < fleet_.devices.size(); ++device) {
    // One entry per fleet device in fleet order, so the same index serves both lists.
    devices_.push_back({folder_.Load(device), {}});
  }
}

std::vector<std::uint8_t> DeviceStore::DetectionRecords() const {
  std::vector<std::uint8_t> records;
  std::lock_guard lock(mutex_);
  for (std::size_t device = 0; device < devices_.size(); ++device) {
    const DeviceRecordBytes record =
        PresentedRecord(fleet_.devices[device], devices_[device].state);
    records.insert(records.end(), record.begin(), record.end());
  }
  return records;
}

DeviceStore::Group DeviceStore::AcquireGroup(std::size_t device, const std::string& client) {
  std::lock_guard lock(mutex_);
  Device& held = devices_[device];
  // A device being flashed is refused even to its holder; otherwise the holder may acquire again
  // and gets a new handle.
  if (held.state.flashing || (!held.groupHolder.empty() && held.groupHolder != client)) {
    return {kGroupBusy, 0};
  }
  held.groupHolder = client;
  return {kAccepted, ++lastGroupHandle_};
}

std::uint16_t DeviceStore::StartFlash(std::size_t device, const std::string& client,
                                      std::uint16_t blockStatus) {
  std::lock_guard lock(mutex_);
  Device& held = devices_[device];
  // Holding the group is checked before the block's own status, so a client without it learns
  // nothing about its block.
  if (held.groupHolder != client) {
    return kGroupNotHeld;
  }
  if (blockStatus != kAccepted) {
    return blockStatus;
  }
  if (held.state.flashing) {
    return kGroupBusy;
  }
  held.state.flashing = true;
  held.state.pending.reset();
  // Saved before any of the block is written, so that a simulator ending during the flash leaves
  // the mark in the file.
  folder_.Save(device, held.state);
  return kAccepted;
}

std::uint16_t DeviceStore::FinishFlash(std::size_t device, std::span<const std::uint8_t> block) {
  std::lock_guard lock(mutex_);
  DeviceState& state = devices_[device].state;
  // Cleared before the writes, so the device does not stay busy whether they succeed or throw.
  state.flashing = false;
  try {
    folder_.SaveBlock(device, block);
    // Reached only once the block is stored, so a pending release has its block on disk. The code
    // that runs stays as it was until Reset.
    state.pending = ReleaseOfBlock(block);
    folder_.Save(device, state);
  } catch (const std::exception& error) {
    std::clog << "vorlane-sim: device " << device << ": " << error.what() << std::endl;
    // Whichever of the two writes failed, the device is left without code and with nothing for
    // Reset to start.
    state.code = DeviceState::Code::None;
    state.pending.reset();
    return kWriteFailed;
  }
  return kAccepted;
}

std::uint16_t DeviceStore::Reset(std::size_t device, const std::string& client) {
  std::lock_guard lock(mutex_);
  Device& held = devices_[device];
  if (held.groupHolder != client) {
    return kGroupNotHeld;
  }
  if (held.state.flashing) {
    return kGroupBusy;
  }
  // With 1.4.0 pending, the device becomes Flashed and runs 1.4.0; with nothing pending, the reset
  // is accepted and changes nothing.
  if (held.state.pending) {
    held.state.code = DeviceState::Code::Flashed;
    held.state.running = *held.state.pending;
    held.state.pending.reset();
    folder_.Save(device, held.state);
    std::clog << "vorlane-sim: device " << device << ": reset, running " << held.state.running.major
              << "." << held.state.running.minor << "." << held.state.running.patch << std::endl;
  }
  return kAccepted;
}

void DeviceStore::MarkInterrupted(std::size_t device) {
  std::lock_guard lock(mutex_);
  // Only the copy is marked and saved. In memory the device is not flashing, so groups and resets
  // go on as before.
  DeviceState interrupted = devices_[device].state;
  interrupted.flashing = true;
  folder_.Save(device, interrupted);
}

void DeviceStore::ReleaseGroupsOf(const std::string& client) {
  std::lock_guard lock(mutex_);
  for (std::size_t device = 0; device < devices_.size(); ++device) {
    // The flashing flag is left alone: a device whose client goes during a flash stays busy until
    // FinishFlash.
    if (devices_[device].groupHolder == client) {
      devices_[device].groupHolder.clear();
      std::clog << "vorlane-sim: device " << device << ": group released, " << client << " has gone"
                << std::endl;
    }
  }
}
