// What each device runs beyond what the fleet file says, kept in the state folder so that a
// restarted simulator shows the same fleet. A device's files are named after the device itself
// (its type and serial number), not its place in the fleet, so that a fleet that changes never
// gives a device what was flashed into another. Every file is replaced atomically.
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

// A file of the state folder that no device of the fleet owns, and why it is there.
struct UnownedFile {
  std::filesystem::path path;
  // Written by a simulator that named files by the device's place in the fleet: it cannot
  // say which device it was written for.
  bool namedByPlace = false;
};

class StateFolder {
 public:
  // Creates the folder when it is missing.
  explicit StateFolder(std::filesystem::path folder);

  // A device without a file runs the fleet's code; a flash that was still being written when
  // the last simulator ended, or a damaged file, leaves no code. Links are not followed and
  // nothing but a regular file is read.
  SavedState Load(const FleetDevice& device) const;
  // Each throws std::runtime_error naming the file and the reason when it cannot write it; the
  // file is then as it was, and no temporary file is left. An empty folder in the file's place
  // is replaced; one that is not empty is refused, naming it.
  void Save(const FleetDevice& device, const DeviceState& state) const;
  void SaveBlock(const FleetDevice& device, std::span<const std::uint8_t> block) const;

  std::filesystem::path StateFile(const FleetDevice& device) const;
  std::filesystem::path BlockFile(const FleetDevice& device) const;

  // The device files in the folder that belong to no device of `fleet`; temporaries are not
  // counted. They are left as they are.
  std::vector<UnownedFile> UnownedFiles(const Fleet& fleet) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace vorlane_sim
