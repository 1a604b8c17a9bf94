// The fleet's devices as the simulator holds them: what each runs, changed in memory only once
// the state folder holds it, who holds its programming group, and whether a flash has it. The
// bus thread and the flash work share it; every operation takes its lock, but no file is
// written under it, so that detection never waits for a disk. Each device's files have one
// writer at a time: the flash that claims the device, else the bus thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/device_state.h"
#include "sim/fleet.h"

namespace vorlane_sim {

class DeviceStateMachine {
 public:
  // Loads each device's state from `folder`; a device whose file is damaged has no code.
  DeviceStateMachine(const Fleet& fleet, StateFolder folder);

  // Every device's record as detection shows it now, back to back.
  std::vector<std::uint8_t> DetectionRecords() const;

  struct Group {
    std::uint16_t status;
    std::uint32_t handle;  // 0 unless the group was given
  };
  // `groupId` is the identifier the client gave, as text.
  Group AcquireGroup(std::size_t device, const std::string& client, const std::string& groupId);
  // The identifier of the device's group when `client` holds it, else empty.
  std::string GroupIdOf(std::size_t device, const std::string& client) const;

  // A flash, from its call to its answer: the bus thread claims the device for a block whose
  // checks so far gave `blockStatus` (the flash is answered with any status but kAccepted at
  // once); the flash work then begins writing, which the state folder records first, and
  // finishes it, or gives the claim up when the block fails its last check.
  std::uint16_t ClaimForFlash(std::size_t device, const std::string& client,
                              std::uint16_t blockStatus);
  std::uint16_t BeginWriting(std::size_t device);
  std::uint16_t FinishWriting(std::size_t device, std::span<const std::uint8_t> block);
  void GiveUpClaim(std::size_t device);

  // The device runs the block flashed last, when there is one.
  std::uint16_t Reset(std::size_t device, const std::string& client);

  // Leaves the device as a flash that never ended would, for a crash during a flash; a device
  // that a flash has claimed is left to that flash.
  void MarkInterrupted(std::size_t device);

  void ReleaseGroupsOf(const std::string& client);

 private:
  struct Device {
    DeviceState state;        // as the state folder holds it
    std::string groupHolder;  // the unique bus name of the client holding the group, or empty
    std::string groupId;
    bool claimedByFlash = false;
  };

  // Saves `state` for `device`, with `lock` let go meanwhile, and only then takes it; false
  // when it cannot be saved.
  bool Store(std::size_t device, const DeviceState& state, std::unique_lock<std::mutex>& lock);

  const Fleet& fleet_;
  const StateFolder folder_;
  mutable std::mutex mutex_;
  std::vector<Device> devices_;
  std::uint32_t lastGroupHandle_ = 0;
};

}  // namespace vorlane_sim
