// Clients leaving the bus, also when they are killed: the bus announces each in NameOwnerChanged.
#pragma once

#include <functional>
#include <string>

#include <sdbus-c++/sdbus-c++.h>

namespace vorlane_sim {

// Calls `gone` on the bus thread with the unique name of every client that leaves the bus.
void WatchClients(sdbus::IConnection& connection, std::function<void(const std::string&)> gone);

}  // namespace vorlane_sim
