// What the simulator's bus objects share; ProgrammingServer owns every part.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include "sim/device_state_machine.h"
#include "sim/fault_rules.h"
#include "sim/flash_work.h"
#include "sim/fleet.h"

namespace vorlane_sim {

struct ServerParts {
  sdbus::IConnection& connection;
  const Fleet& fleet;
  const FaultRules& faults;
  DeviceStateMachine& devices;
  FlashWork& flashes;
};

}  // namespace vorlane_sim
