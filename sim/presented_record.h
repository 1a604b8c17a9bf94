// How detection shows a device: the fleet's record, with the code level and version of what the
// device runs now.
#pragma once

#include "sim/device_state.h"
#include "sim/fleet.h"

namespace vorlane_sim {

// The record detection shows for a device in `state`.
DeviceRecordBytes PresentedRecord(const FleetDevice& device, const DeviceState& state);

}  // namespace vorlane_sim
