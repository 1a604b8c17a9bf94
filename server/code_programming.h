#pragma once

#include <cstdint>

#include "image/code_image.h"
#include "server/device_record.h"
#include "server/server_interfaces.h"

// Opens the device, checks its boot code, stamps and flashes the block and resets the device;
// returns only when the reset was accepted.
void ProgramAndResetDevice(IServer* server, const DeviceRecord& device, std::uint16_t identityId,
                           CodeImage& image);
