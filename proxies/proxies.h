// Proxies for the programming server's objects; each starts with one reference.
#pragma once

#include "platform/dbus/bus_link.h"
#include "server_steps/server_interfaces.h"

namespace quorvik {

IServer* MakeServerProxy(BusEndpoint endpoint);
IDeviceInterface* MakeDeviceProxy(BusEndpoint endpoint);
ICodeProgrammingInterface* MakeCodeProgrammingProxy(BusEndpoint endpoint);

}  // namespace quorvik
