// The programming server reached over D-Bus, as the platform's transport to local servers.
#pragma once

#include "platform/local_server.h"

namespace quorvik {

// Sets the transport for the process: CoCreateInstance of the programming server's class then
// starts or finds it on the system bus and hands back a proxy.
void UseProgrammingServerOverBus();

}  // namespace quorvik
