// Proxies for the programming server's objects; each starts with one reference.
#pragma once

#include "platform/dbus/bus_link.h"
#include "server_steps/server_interfaces.h"

namespace quorvik {

IServer* MakeServerProxy(bus_transport::BusEndpoint endpoint);
IDeviceInterface* MakeDeviceProxy(bus_transport::BusEndpoint endpoint);
ICodeProgrammingInterface* MakeCodeProgrammingProxy(bus_transport::BusEndpoint endpoint);

}  // namespace quorvik
