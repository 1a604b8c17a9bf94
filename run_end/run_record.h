// What a run has learned about itself, for the entries it leaves in the system journal: one just
// before the flash call, and one when it ends through its final message: what was programmed,
// with what, how the run ended and, when it failed at the server, why. Each step fills in what it
// learns as soon as it knows it; what the run never learned stays empty and is left out of the
// entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/bus_error.h"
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

// The server call that ended the run, and what the run learned of why.
struct FailedCall {
  std::string call;                       // the operation, as the server's interfaces name it
  std::optional<HRESULT> result = {};     // the negative result it returned
  std::optional<BusError> busError = {};  // the bus error behind that result
  std::optional<std::uint16_t> deviceStatus =
      {};  // the device's refusal, when it answered with one
};

struct RunRecord {
  std::optional<std::string> streamSha256 = {};  // of the carried stream, in lower-case hex
  std::optional<CodeVersion> carriedRelease = {};
  std::optional<ChosenDevice> device = {};
  std::optional<ChosenIdentity> identity = {};    // chosen to open the device under
  std::optional<std::uint16_t> keyedDomain = {};  // whose domain access key is used or tried
  std::optional<UUID> groupId = {};               // asked of the device, granted or not
  std::optional<double> flashSeconds = {};
  std::optional<FailedCall> failedCall = {};
};

// The record of the run this process makes.
RunRecord& ThisRunRecord();

// Sends what ThisRunRecord() knows, just before the flash call, as an entry of its own: should
// the run then end by a signal or a kill, the device, the release and the group of a flash that
// may have changed the device are on record all the same.
void SendFlashBeganRecord();

// Sends ThisRunRecord(), with how the run ends, to the system journal as one entry. Writes
// nothing to the console; a station without a journal loses the entry and nothing else.
void SendRunRecord(ExitCode code, const char* message);

}  // namespace quorvik
