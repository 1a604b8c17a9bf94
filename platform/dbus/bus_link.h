// The process's one connection to the bus its local servers are reached on. The first
// activation opens it and the thread's last CoUninitialize closes it; a proxy made before a
// close stays dead afterwards, also when a later activation opens a new connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/com.h"

// Which opening of the connection a proxy was made on.
using BusLinkId = std::uint64_t;

// Where a proxy's calls go.
struct BusEndpoint {
  BusLinkId link;
  std::string busName;
  std::string objectPath;
};

// Opens the connection unless it is open: to the system bus, where a device server belongs
// (DBUS_SYSTEM_BUS_ADDRESS names another one). RPC_E_DISCONNECTED when there is no bus.
HRESULT OpenBusLink(BusLinkId* link);

void CloseBusLink();

// Sends one method call, with no time limit, and hands the reply to `read`. Every transport
// failure, and a reply that `read` cannot take apart or does not take whole, comes back as a
// negative result; this is the only place where bus errors become results.
HRESULT CallOverBus(const BusEndpoint& endpoint, const char* interfaceName, const char* method,
                    const std::function<void(sdbus::MethodCall&)>& fill,
                    const std::function<void(sdbus::MethodReply&)>& read);

// True when every value of `message` has been read.
bool IsReadToTheEnd(sdbus::Message& message);

// Thrown by a reply reader when the reply cannot be taken in: `name` is one of these.
inline constexpr const char* kUnreadableReplyError = "io.quorvik.Error.UnreadableReply";
inline constexpr const char* kNoMemoryError = "org.freedesktop.DBus.Error.NoMemory";
