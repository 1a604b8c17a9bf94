#pragma once

#include "server_steps/device_record.h"
#include "server_steps/server_interfaces.h"

namespace quorvik {

// Lists the detected devices, reads the operator's serial number and returns a copy of the
// chosen device's record; ends the run otherwise.
DeviceRecord SelectDevice(IServer* server);

}  // namespace quorvik
