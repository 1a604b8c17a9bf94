// The transport to servers in other processes, behind CoCreateInstance and CoUninitialize.
#pragma once

#include "platform/com.h"

// Starts or finds the server process of `clsid` and hands back its `iid` interface. Every
// transport failure is a negative result: REGDB_E_CLASSNOTREG for a class no server is known
// for, CO_E_SERVER_EXEC_FAILURE for a server that could not be started, RPC_E_DISCONNECTED when
// there is no way to reach servers at all.
HRESULT ActivateLocalServer(REFCLSID clsid, REFIID iid, void** object);

// Called by the thread's last CoUninitialize: drops every connection to a local server.
void CloseLocalServerConnections();
