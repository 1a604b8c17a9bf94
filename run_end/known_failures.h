// The failures the tool knows by name: fixed values of the bus, the system, the component runtime
// and the programming server, which no server can make spell anything else.
#pragma once

#include <string_view>

#include "platform/com.h"

namespace quorvik {

// One of the bus library's or the bus daemon's error names, a system error the bus library names
// after its errno, or the programming server's own.
bool IsKnownBusErrorName(std::string_view name);

// One of the failure results the component runtime names.
bool IsKnownFailureResult(HRESULT result);

}  // namespace quorvik
