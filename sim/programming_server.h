// The programming server on the bus, answering for a simulated fleet as its devices would: the
// server object, an object per device, the code-programming objects clients open, and the store
// of the devices' state. Long calls (a flash) are answered from off the bus thread, so other
// clients are served meanwhile.
#pragma once

#include <memory>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "sim/code_programming_objects.h"
#include "sim/device_object.h"
#include "sim/device_state.h"
#include "sim/device_state_machine.h"
#include "sim/fault_rules.h"
#include "sim/flash_work.h"
#include "sim/fleet.h"
#include "sim/server_object.h"
#include "sim/server_parts.h"
#include "sim/shutdown_inhibitor.h"

namespace vorlane_sim {

class ProgrammingServer {
 public:
  // Registers the server's and the devices' objects on `connection`; the caller then takes the
  // well-known name and runs the connection's loop.
  ProgrammingServer(sdbus::IConnection& connection, Fleet fleet, StateFolder stateFolder);

  // Takes no new flash, lets those being written finish and be answered and their resets be
  // asked for, then ends the connection's loop. On any thread but the bus thread.
  void StopWhenDone();

  ProgrammingServer(const ProgrammingServer&) = delete;
  ProgrammingServer& operator=(const ProgrammingServer&) = delete;

 private:
  void ClientGone(const std::string& client);

  const Fleet fleet_;
  const FaultRules faults_;
  DeviceStateMachine devices_;
  ShutdownInhibitor inhibitor_;
  // Goes before the store: the flash work uses it to the end.
  FlashWork flashes_;
  const ServerParts parts_;
  CodeProgrammingObjects codeProgrammings_;
  ServerObject serverObject_;
  std::vector<std::unique_ptr<DeviceObject>> deviceObjects_;
};

}  // namespace vorlane_sim
