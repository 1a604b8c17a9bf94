// The process's one connection to the bus its local servers are reached on. The first
// activation opens it and the thread's last CoUninitialize closes it; a proxy made before a
// close stays dead afterwards, also when a later activation opens a new connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/com.h"

namespace bus_transport {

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

// How long a call may wait for its reply. A flash lasts as long as the device takes; any other
// call that has no answer within the bus's usual limit has failed.
enum class CallTimeLimit { kUsual, kNone };

// Sends one method call and hands the reply to `read`. Every transport failure, no reply within
// `limit`, and a reply that `read` cannot take apart or does not take whole, comes back as a
// negative result; this is the only place where bus errors become results, and the error itself
// is kept as LastBusError() (platform/bus_error.h). While it waits, the call takes in nothing but
// its reply: whatever else reaches the connection is let go at once, and a signal that interrupts
// the wait (a stop and continue) does not end it.
HRESULT CallOverBus(const BusEndpoint& endpoint, const char* interfaceName, const char* method,
                    const std::function<void(sdbus::MethodCall&)>& fill,
                    const std::function<void(sdbus::MethodReply&)>& read,
                    CallTimeLimit limit = CallTimeLimit::kUsual);

// True when every value of `message` has been read.
bool IsReadToTheEnd(sdbus::Message& message);

// Thrown by a reply reader when the reply cannot be taken in: `name` is one of these.
inline constexpr const char* kUnreadableReplyError = "io.quorvik.Error.UnreadableReply";
inline constexpr const char* kNoMemoryError = "org.freedesktop.DBus.Error.NoMemory";

}  // namespace bus_transport
