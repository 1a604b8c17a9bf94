// What each device runs beyond what the fleet file says, kept in the state folder so that a
// restarted simulator shows the same fleet. Every file is replaced atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/fleet.h"

namespace vorlane_sim {

struct DeviceState {
  enum class Code {
    Fleet,    // the code the fleet file describes
    Flashed,  // code flashed here, release `running`
    None,     // a flash was interrupted: no code at all
  };
  Code code = Code::Fleet;
  wire::ReleaseNumber running;
  // Flashed but not yet started: the next accepted reset runs it.
  std::optional<wire::ReleaseNumber> pending;
  // A flash is being written.
  bool flashing = false;
};

// What the state folder says of one device.
struct SavedState {
  DeviceState state;
  // Why the device's file could not be taken, the device then having no code; empty when it
  // was taken or there was none.
  std::string damage;
};

class StateFolder {
 public:
  // Creates the folder when it is missing.
  explicit StateFolder(std::filesystem::path folder);

  // A device without a file runs the fleet's code; a flash that was still being written when
  // the last simulator ended, or a damaged file, leaves no code.
  SavedState Load(std::size_t device) const;
  // Each throws std::runtime_error naming the file and the reason when it cannot write it; the
  // file is then as it was, and no temporary file is left.
  void Save(std::size_t device, const DeviceState& state) const;
  void SaveBlock(std::size_t device, std::span<const std::uint8_t> block) const;

  std::filesystem::path StateFile(std::size_t device) const;
  std::filesystem::path BlockFile(std::size_t device) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace vorlane_sim
