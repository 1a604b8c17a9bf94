// What a run has learned about itself, for the one entry it leaves in the system journal when it
// ends through its final message: what was programmed, with what, and how the run ended. Each step
// fills in what it learns as soon as it knows it; what the run never learned stays empty and is
// left out of the entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/com.h"
#include "run_end/termination.h"

namespace quorvik {

struct CodeVersion {
  std::uint16_t major;
  std::uint16_t minor;
  std::uint16_t patch;
};

struct BootCodeVersion {
  std::uint16_t branch;
  std::uint16_t version;
};

struct ChosenDevice {
  std::string typeName;  // the bytes the server sent
  std::int32_t serialNumber;
  BootCodeVersion boot;
  std::optional<CodeVersion> code;  // only when its device line showed it
};

struct ChosenIdentity {
  std::uint16_t identityGroup;
  std::uint16_t identityId;
};

struct RunRecord {
  std::optional<CodeVersion> carriedRelease = {};
  std::optional<ChosenDevice> device = {};
  std::optional<ChosenIdentity> identity = {};    // chosen to open the device under
  std::optional<std::uint16_t> keyedDomain = {};  // whose domain access key is used or tried
  std::optional<UUID> groupId = {};               // asked of the device, granted or not
  std::optional<double> flashSeconds = {};
};

// The record of the run this process makes.
RunRecord& ThisRunRecord();

// Sends ThisRunRecord(), with how the run ends, to the system journal as one entry. Writes
// nothing to the console; a station without a journal loses the entry and nothing else.
void SendRunRecord(ExitCode code, const char* message);

}  // namespace quorvik
