// The fleet's devices as the simulator holds them: what each runs (kept in the state folder),
// who holds its programming group and whether a flash is being written. The bus thread and the
// flash work share it; every operation takes its lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/device_state.h"
#include "sim/fleet.h"

class DeviceStore {
 public:
  // Loads each device's state from `folder`.
  DeviceStore(const Fleet& fleet, StateFolder folder);

  // Every device's record as detection shows it now, back to back.
  std::vector<std::uint8_t> DetectionRecords() const;

  struct Group {
    std::uint16_t status;
    std::uint32_t handle;  // 0 unless the group was given
  };
  Group AcquireGroup(std::size_t device, const std::string& client);

  // Claims the device for writing a block whose own checks gave `blockStatus`: the status the
  // flash is answered with at once, or kAccepted, the device then being marked as flashing.
  std::uint16_t StartFlash(std::size_t device, const std::string& client,
                           std::uint16_t blockStatus);
  // Stores the written block, which the device runs after its next reset.
  std::uint16_t FinishFlash(std::size_t device, std::span<const std::uint8_t> block);

  std::uint16_t Reset(std::size_t device, const std::string& client);

  // Leaves the device as a flash that never ended would, for a crash during a flash.
  void MarkInterrupted(std::size_t device);

  void ReleaseGroupsOf(const std::string& client);

 private:
  struct Device {
    DeviceState state;
    std::string groupHolder;  // the unique bus name of the client holding the group, or empty
  };

  const Fleet& fleet_;
  const StateFolder folder_;
  mutable std::mutex mutex_;
  std::vector<Device> devices_;
  std::uint32_t lastGroupHandle_ = 0;
};
