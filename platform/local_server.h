// The transport to servers in other processes, behind CoCreateInstance and CoUninitialize. The
// platform knows no transport of its own: the executable sets one before its first COM call
// (the tool the programming server's proxies over D-Bus, a test its fake).
#pragma once

#include "platform/com.h"

struct LocalServerTransport {
  // Starts or finds the server process of `clsid` and hands back its `iid` interface. Every
  // transport failure is a negative result: REGDB_E_CLASSNOTREG for a class no server is known
  // for, CO_E_SERVER_EXEC_FAILURE for a server that could not be started, RPC_E_DISCONNECTED
  // when there is no way to reach servers at all.
  HRESULT (*activate)(REFCLSID clsid, REFIID iid, void** object);
  // Called by the thread's last CoUninitialize: drops every connection to a local server.
  void (*closeConnections)();
};

// The table stays in use until another is set; null sets none. Without one, CoCreateInstance of
// a local server says so on standard error and fails with E_UNEXPECTED, and CoUninitialize has
// no connection to drop.
void SetLocalServerTransport(const LocalServerTransport* transport);
