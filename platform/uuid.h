#pragma once

#include "platform/com.h"

using RPC_STATUS = LONG;
inline constexpr RPC_STATUS RPC_S_OK = 0;
inline constexpr RPC_STATUS RPC_S_UUID_NO_ADDRESS = 1739;

// A random (version 4) identifier from the system's random source.
RPC_STATUS UuidCreate(UUID* uuid);
