// What the simulator's bus objects share; ProgrammingServer owns every part.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include "sim/device_store.h"
#include "sim/fault_rules.h"
#include "sim/flash_work.h"
#include "sim/fleet.h"

struct Simulation {
  sdbus::IConnection& connection;
  const Fleet& fleet;
  const FaultRules& faults;
  DeviceStore& devices;
  FlashWork& flashes;
};
