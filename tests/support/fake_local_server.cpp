#include <utility>

#include "platform/local_server.h"
#include "tests/support/fakes.h"

namespace {
std::function<void()> closedObserver;
}

void OnLocalServerConnectionsClosed(std::function<void()> observer) {
  closedObserver = std::move(observer);
}

// Unit tests reach only the classes they register in-process.
HRESULT ActivateLocalServer(REFCLSID, REFIID, void** object) {
  *object = nullptr;
  return REGDB_E_CLASSNOTREG;
}

void CloseLocalServerConnections() {
  if (closedObserver) {
    closedObserver();
  }
}
