#pragma once

#include <cstdint>

#include "server/server_interfaces.h"

// Activates the programming server; returns only with a reference.
IServer* ConnectServer();

// True when the server's version is at least major.minor.patch.
bool CheckServerVersion(IServer* server, std::uint16_t major, std::uint16_t minor,
                        std::uint16_t patch);
