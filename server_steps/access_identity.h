#pragma once

#include <cstdint>

#include "server_steps/device_record.h"
#include "server_steps/server_interfaces.h"
#include "wire/device_record_layout.h"

namespace quorvik {

// One triple of the server's identity list. Access level 0 is enough for code programming.
struct IdentityEntry {
  std::uint16_t identityGroup;
  std::uint16_t identityId;
  std::uint16_t accessLevel;
};

// Writes every identity the server offers for the device's access domain and returns the one to
// open code programming under; 0 without asking for the keyed access domain.
std::uint16_t SelectAccessIdentity(IServer* server, const DeviceRecord& device);

}  // namespace quorvik
