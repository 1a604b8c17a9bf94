// What each device runs beyond what the fleet file says, kept in the state folder so that a
// restarted simulator shows the same fleet. Every file is replaced atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "sim/fleet.h"

struct DeviceState {
  enum class Code {
    Fleet,    // the code the fleet file describes
    Flashed,  // code flashed here, release `running`
    None,     // a flash was interrupted: no code at all
  };
  Code code = Code::Fleet;
  ReleaseNumber running;
  // Flashed but not yet started: the next accepted reset runs it.
  std::optional<ReleaseNumber> pending;
  // A flash is being written.
  bool flashing = false;
};

class StateFolder {
 public:
  // Creates the folder when it is missing.
  explicit StateFolder(std::filesystem::path folder);

  // A flash that was still being written when the last simulator ended leaves no code.
  DeviceState Load(std::size_t device) const;
  void Save(std::size_t device, const DeviceState& state) const;
  void SaveBlock(std::size_t device, std::span<const std::uint8_t> block) const;

  std::filesystem::path StateFile(std::size_t device) const;
  std::filesystem::path BlockFile(std::size_t device) const;

 private:
  std::filesystem::path folder_;
};

// The record detection shows for a device in `state`.
DeviceRecordBytes PresentedRecord(const FleetDevice& device, const DeviceState& state);
