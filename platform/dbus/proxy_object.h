// What every proxy shares: reference counting, the one interface it answers for besides
// IUnknown, and calls whose reply starts with the server's result.
#pragma once

#include <atomic>
#include <utility>

#include "platform/dbus/bus_link.h"

namespace bus_transport {

template <typename Interface>
class ProxyObject : public Interface {
 public:
  ProxyObject(const IID& iid, BusEndpoint endpoint) : iid_(iid), endpoint_(std::move(endpoint)) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    if (iid != iid_ && iid != IID_IUnknown) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<Interface*>(this);
    return S_OK;
  }

  ULONG AddRef() override { return ++references_; }

  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }

 protected:
  virtual ~ProxyObject() = default;

  const BusEndpoint& Endpoint() const { return endpoint_; }

  // The server's result when the call went through, else the transport's failure. `read`
  // takes the rest of the reply apart.
  HRESULT Call(const char* interfaceName, const char* method,
               const std::function<void(sdbus::MethodCall&)>& fill,
               const std::function<void(sdbus::MethodReply&)>& read,
               CallTimeLimit limit = CallTimeLimit::kUsual) {
    HRESULT serverResult = S_OK;
    const HRESULT transport = CallOverBus(
        endpoint_, interfaceName, method, fill,
        [&](sdbus::MethodReply& reply) {
          reply >> serverResult;
          read(reply);
        },
        limit);
    return FAILED(transport) ? transport : serverResult;
  }

 private:
  const IID iid_;
  const BusEndpoint endpoint_;
  std::atomic<ULONG> references_ = 1;
};

}  // namespace bus_transport
