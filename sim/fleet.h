// A simulated fleet as its JSON file describes it: the server's answers, the devices' records
// and the faults to inject.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "wire/device_record_layout.h"
#include "wire/domain_access_key.h"
#include "wire/release_number.h"

namespace vorlane_sim {

struct FleetIdentity {
  std::uint16_t group = 0;
  std::uint16_t id = 0;
  std::uint16_t level = 0;
  std::string name;
};

// The identities offered for one access domain and subdomain.
struct IdentityList {
  std::uint16_t accessDomain = 0;
  std::uint16_t accessSubdomain = 0;
  std::vector<FleetIdentity> identities;
};

using DeviceRecordBytes = std::array<std::uint8_t, wire::kDeviceRecordSize>;

struct FleetDevice {
  DeviceRecordBytes record{};
  double flashSeconds = 0;
  // The fleet lists another device of this serial number before this one, as it asked to.
  bool duplicateSerialNumber = false;
};

enum class FaultEffect {
  Result,          // the call answers `result`
  Status,          // the device refuses with `status`
  NoReference,     // no object is handed out
  NoResponse,      // the array or text comes back null
  ResponseLength,  // the array comes back cut or zero-padded to `length` elements
  Crash,           // the server process dies during the call
  ErrorReply,      // the call is answered with the bus error `errorName`
  WrongSignature,  // the call is answered with a reply the contract does not know
  UnreadableFile,  // the memory file is one the client cannot read
  UnsealedFile,    // the memory file is not sealed against change
  NoAnswer,        // the call is never answered
};

struct FaultRule {
  std::string call;
  std::optional<std::int32_t> deviceSerial;
  FaultEffect effect = FaultEffect::Result;
  std::int32_t result = 0;
  std::uint16_t status = 0;
  std::uint32_t length = 0;
  std::string errorName;
};

struct Fleet {
  wire::ReleaseNumber serverVersion;
  std::map<std::uint16_t, std::string> accessLevels;
  std::vector<IdentityList> identityLists;
  // None when the fleet has no keyed devices.
  std::shared_ptr<const wire::DomainAccessKey> domainKey;
  std::vector<FleetDevice> devices;
  std::vector<FaultRule> faults;
};

// A fleet file that cannot be used; `what()` starts with the JSON path of the field at fault
// (`$` for the whole file).
class FleetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The fleet a file describes, checked against the fleet format's schema and for what no server
// could present; anything else is refused with a FleetError.
Fleet LoadFleet(const std::filesystem::path& file);

// The same for the text of a fleet file; `fleetFolder` is where the files it names are found.
Fleet ParseFleet(std::string_view text, const std::filesystem::path& fleetFolder);

}  // namespace vorlane_sim
