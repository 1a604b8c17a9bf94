#include <utility>

#include "platform/local_server.h"
#include "tests/support/fakes.h"

namespace {
std::function<void()> closedObserver;
}  // namespace

void OnLocalServerConnectionsClosed(std::function<void()> observer) {
  closedObserver = std::move(observer);
}

namespace {

// Unit tests reach only the classes they register in-process.
HRESULT ActivateNoServer(REFCLSID, REFIID, void** object) {
  *object = nullptr;
  return REGDB_E_CLASSNOTREG;
}

void CloseConnections() {
  if (closedObserver) {
    closedObserver();
  }
}

constexpr LocalServerTransport kFakeTransport = {ActivateNoServer, CloseConnections};

// Test executables have no main of their own: linking the fakes sets the transport.
[[maybe_unused]] const bool kFakeTransportSet = (UseFakeLocalServers(), true);

}  // namespace

void UseFakeLocalServers() {
  SetLocalServerTransport(&kFakeTransport);
}
