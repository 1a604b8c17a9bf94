#include "platform/dbus/bus_link.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/bus_error.h"
#include "wire/bus_names.h"

namespace bus_transport {

namespace {

// A flash lasts as long as the device takes; every other call has the bus's usual limit, fixed
// when the tool is built.
constexpr std::uint64_t kNoTimeLimit = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kUsualTimeLimit = QUORVIK_CALL_TIME_LIMIT_SECONDS * 1'000'000ULL;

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

// The result is what the tool acts on; the error's name and text are kept for its record.
HRESULT ResultOfBusError(const sdbus::Error& error) {
  const std::string& name = error.getName();
  KeepLastBusError(BusError{name, error.getMessage()});
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown") {
    return REGDB_E_CLASSNOTREG;
  }
  if (StartsWith(name, "org.freedesktop.DBus.Error.Spawn.") || name == wire::kNotStartedError) {
    return CO_E_SERVER_EXEC_FAILURE;
  }
  // The server died during the call, or the connection ended under it.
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

std::uint64_t MonotonicMicroseconds() {
  timespec clock{};
  clock_gettime(CLOCK_MONOTONIC, &clock);
  return static_cast<std::uint64_t>(clock.tv_sec) * 1'000'000 +
         static_cast<std::uint64_t>(clock.tv_nsec) / 1000;
}

// How long poll may wait until `deadline` (monotonic microseconds, none when it is the largest
// value), rounded up to whole milliseconds: a wait that ends early only goes round once more.
int PollTimeout(std::uint64_t deadline) {
  if (deadline == kNoTimeLimit) {
    return -1;
  }
  const std::uint64_t now = MonotonicMicroseconds();
  if (deadline <= now) {
    return 0;
  }
  const std::uint64_t milliseconds = (deadline - now + 999) / 1000;
  return static_cast<int>(std::min<std::uint64_t>(milliseconds, std::numeric_limits<int>::max()));
}

// Sends `call` and takes the connection's traffic in, one message at a time, until its answer
// is there: any other message (a signal anyone may send to this connection, with or without
// descriptors) matches nothing and is let go with what it carries, so that nothing piles up
// while the call waits. A signal handler that interrupts the wait does not end it. The time
// limit is kept here, on the monotonic clock; the bus library is given none.
HRESULT AwaitAnswer(sdbus::IConnection& connection, sdbus::IProxy& proxy,
                    const sdbus::MethodCall& call, std::uint64_t timeLimit,
                    sdbus::MethodReply& reply) {
  const std::uint64_t deadline =
      timeLimit == kNoTimeLimit ? kNoTimeLimit : MonotonicMicroseconds() + timeLimit;
  std::optional<HRESULT> outcome;
  sdbus::PendingAsyncCall pending = proxy.callMethod(
      call,
      [&](sdbus::MethodReply& answer, const sdbus::Error* error) {
        if (error != nullptr) {
          outcome = ResultOfBusError(*error);
          return;
        }
        reply = answer;
        outcome = S_OK;
      },
      kNoTimeLimit);
  try {
    while (!outcome) {
      if (connection.processPendingRequest()) {
        continue;
      }
      if (MonotonicMicroseconds() >= deadline) {
        // Unanswered for too long: as a server that died. A late answer finds nobody waiting.
        pending.cancel();
        return RPC_E_SERVER_DIED;
      }
      const sdbus::IConnection::PollData wanted = connection.getEventLoopPollData();
      pollfd ready{wanted.fd, wanted.events, 0};
      if (poll(&ready, 1, PollTimeout(std::min(deadline, wanted.timeout_usec))) < 0 &&
          errno != EINTR) {
        pending.cancel();
        return RPC_E_DISCONNECTED;
      }
    }
  } catch (const sdbus::Error& error) {
    pending.cancel();
    return ResultOfBusError(error);
  }
  return *outcome;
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
  KeepLastBusError(std::nullopt);
  if (!currentLink.connection) {
    try {
      // DBUS_SYSTEM_BUS_ADDRESS, when set, names another bus of the system's kind.
      currentLink.connection = sdbus::createSystemBusConnection();
    } catch (const sdbus::Error& error) {
      KeepLastBusError(BusError{error.getName(), error.getMessage()});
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
                    const std::function<void(sdbus::MethodReply&)>& read, CallTimeLimit limit) {
  std::lock_guard lock(linkMutex);
  KeepLastBusError(std::nullopt);
  if (!currentLink.connection || currentLink.id != endpoint.link) {
    return RPC_E_DISCONNECTED;
  }
  sdbus::MethodReply reply;
  HRESULT answered = S_OK;
  try {
    sdbus::IProxy& proxy = ProxyFor(endpoint);
    sdbus::MethodCall call = proxy.createMethodCall(interfaceName, method);
    fill(call);
    answered = AwaitAnswer(*currentLink.connection, proxy, call,
                           limit == CallTimeLimit::kNone ? kNoTimeLimit : kUsualTimeLimit, reply);
  } catch (const sdbus::Error& error) {
    return ResultOfBusError(error);
  }
  return FAILED(answered) ? answered : ResultOfReading(reply, read);
}

}  // namespace bus_transport
