#include "platform/local_server.h"

// No transport to other processes is built into this platform layer yet.
HRESULT ActivateLocalServer(REFCLSID, REFIID, void** object) {
  *object = nullptr;
  return REGDB_E_CLASSNOTREG;
}

void CloseLocalServerConnections() {}
