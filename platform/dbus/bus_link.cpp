#include "platform/dbus/bus_link.h"

#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

// The bus never ends a call: a flash lasts as long as the device takes.
constexpr std::uint64_t kNoTimeLimit = std::numeric_limits<std::uint64_t>::max();

struct OpenLink {
  BusLinkId id = 0;
  std::unique_ptr<sdbus::IConnection> connection;
  // Keyed by bus name and object path; destroyed before the connection they use.
  std::map<std::pair<std::string, std::string>, std::unique_ptr<sdbus::IProxy>> proxies;
};

std::mutex linkMutex;
OpenLink currentLink;
BusLinkId lastLinkId = 0;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

HRESULT ResultOfBusError(const sdbus::Error& error) {
  const std::string& name = error.getName();
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown") {
    return REGDB_E_CLASSNOTREG;
  }
  if (StartsWith(name, "org.freedesktop.DBus.Error.Spawn.")) {
    return CO_E_SERVER_EXEC_FAILURE;
  }
  if (name == "org.freedesktop.DBus.Error.NoReply") {
    return RPC_E_SERVER_DIED;
  }
  if (name == kNoMemoryError) {
    return E_OUTOFMEMORY;
  }
  if (name == "org.freedesktop.DBus.Error.Disconnected" ||
      name == "org.freedesktop.DBus.Error.FileNotFound" ||
      name == "org.freedesktop.DBus.Error.NoServer" || StartsWith(name, "System.Error.")) {
    return RPC_E_DISCONNECTED;
  }
  // The server answered with an error of its own or with a reply the contract does not know.
  return RPC_E_SERVERFAULT;
}

// The reply arrived; whatever stops `read` from taking it whole is the server's fault: values
// missing, of other types or left over (a reply of the wrong signature), or a memory file that
// cannot be taken. The reading library names the first two after a system error, which must not
// pass for a lost connection.
HRESULT ResultOfReading(sdbus::MethodReply& reply,
                        const std::function<void(sdbus::MethodReply&)>& read) {
  try {
    read(reply);
    return IsReadToTheEnd(reply) ? S_OK : RPC_E_SERVERFAULT;
  } catch (const sdbus::Error& error) {
    return error.getName() == kNoMemoryError ? E_OUTOFMEMORY : RPC_E_SERVERFAULT;
  }
}

sdbus::IProxy& ProxyFor(const BusEndpoint& endpoint) {
  auto& proxy = currentLink.proxies[{endpoint.busName, endpoint.objectPath}];
  if (!proxy) {
    proxy = sdbus::createProxy(*currentLink.connection, endpoint.busName, endpoint.objectPath);
  }
  return *proxy;
}

}  // namespace

HRESULT OpenBusLink(BusLinkId* id) {
  std::lock_guard lock(linkMutex);
  if (!currentLink.connection) {
    try {
      // DBUS_SYSTEM_BUS_ADDRESS, when set, names another bus of the system's kind.
      currentLink.connection = sdbus::createSystemBusConnection();
    } catch (const sdbus::Error&) {
      return RPC_E_DISCONNECTED;
    }
    currentLink.id = ++lastLinkId;
  }
  *id = currentLink.id;
  return S_OK;
}

void CloseBusLink() {
  std::lock_guard lock(linkMutex);
  currentLink.proxies.clear();
  currentLink.connection.reset();
  currentLink.id = 0;
}

bool IsReadToTheEnd(sdbus::Message& message) {
  // Past the last value the library peeks a type of one zero character.
  std::string type;
  std::string contents;
  message.peekType(type, contents);
  return type.empty() || type.front() == '\0';
}

HRESULT CallOverBus(const BusEndpoint& endpoint, const char* interfaceName, const char* method,
                    const std::function<void(sdbus::MethodCall&)>& fill,
                    const std::function<void(sdbus::MethodReply&)>& read) {
  std::lock_guard lock(linkMutex);
  if (!currentLink.connection || currentLink.id != endpoint.link) {
    return RPC_E_DISCONNECTED;
  }
  sdbus::MethodReply reply;
  try {
    sdbus::IProxy& proxy = ProxyFor(endpoint);
    sdbus::MethodCall call = proxy.createMethodCall(interfaceName, method);
    fill(call);
    reply = proxy.callMethod(call, kNoTimeLimit);
  } catch (const sdbus::Error& error) {
    return ResultOfBusError(error);
  }
  return ResultOfReading(reply, read);
}
