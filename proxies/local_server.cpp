#include "proxies/local_server.h"

#include "platform/dbus/bus_link.h"
#include "proxies/proxies.h"
#include "wire/bus_names.h"

namespace quorvik {

namespace {

// The server is started by the bus on the first message to its name; a ping is that message,
// and its answer shows the server is up.
HRESULT StartServer(const bus_transport::BusEndpoint& endpoint) {
  return bus_transport::CallOverBus(
      endpoint, "org.freedesktop.DBus.Peer", "Ping", [](sdbus::MethodCall&) {},
      [](sdbus::MethodReply&) {});
}

HRESULT ActivateOverBus(REFCLSID clsid, REFIID iid, void** object) {
  *object = nullptr;
  if (clsid != CLSID_VorlaneServer) {
    return REGDB_E_CLASSNOTREG;
  }
  bus_transport::BusEndpoint endpoint{0, wire::kBusName, wire::kServerPath};
  HRESULT result = bus_transport::OpenBusLink(&endpoint.link);
  if (SUCCEEDED(result)) {
    result = StartServer(endpoint);
  }
  if (FAILED(result)) {
    return result;
  }
  IServer* server = MakeServerProxy(std::move(endpoint));
  result = server->QueryInterface(iid, object);
  server->Release();
  return result;
}

constexpr LocalServerTransport kBusTransport = {ActivateOverBus, bus_transport::CloseBusLink};

}  // namespace

void UseProgrammingServerOverBus() {
  SetLocalServerTransport(&kBusTransport);
}

}  // namespace quorvik
