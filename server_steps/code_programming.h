#pragma once

#include <cstdint>

#include "image/code_image.h"
#include "server_steps/device_record.h"
#include "server_steps/server_interfaces.h"
#include "wire/device_record_layout.h"

namespace quorvik {

// Opens the device, checks its boot code, stamps and flashes the block and resets the device;
// returns only when the reset was accepted, with the device and its code programming still held.
void ProgramAndResetDevice(IServer* server, const DeviceRecord& device, std::uint16_t identityId,
                           image::CodeImage& image);

}  // namespace quorvik
