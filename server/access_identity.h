#pragma once

#include <cstdint>

#include "server/device_record.h"
#include "server/server_interfaces.h"

// The identity to open code programming under; 0 without asking for the keyed access domain.
std::uint16_t SelectAccessIdentity(IServer* server, const DeviceRecord& device);
