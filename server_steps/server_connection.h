#pragma once

#include <cstdint>

#include "server_steps/server_interfaces.h"

namespace quorvik {

// Activates the programming server; returns only with a reference.
IServer* ConnectServer();

// True when the server's version is at least the required one. The server is asked for its
// patch number only when its major and minor numbers are the required ones.
bool CheckServerVersion(IServer* server, std::uint16_t requiredMajor, std::uint16_t requiredMinor,
                        std::uint16_t requiredPatch);

}  // namespace quorvik
