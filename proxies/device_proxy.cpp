/*
 * Opens a device's code programming object over the bus, either by an access key or by an access
 * domain and identity. Both ways differ only in the arguments they send and share one path for the
 * reply, which turns the returned object path into a new proxy. The out pointer is cleared before
 * the call, so it is null unless the reply names an object.
 */
#include <string.h>

#include <vector>

#include "platform/dbus/proxy_object.h"
#include "platform/dbus/reply_values.h"
#include "proxies/proxies.h"
#include "wire/bus_names.h"
#include "wire/domain_access_key.h"

namespace quorvik {

namespace {

class DeviceProxy final : public bus_transport::ProxyObject<IDeviceInterface> {
 public:
  explicit DeviceProxy(bus_transport::BusEndpoint endpoint)
      : ProxyObject(IID_IDeviceInterface, std::move(endpoint)) {}

  HRESULT OpenCodeProgrammingByKey(const std::uint8_t* key,
                                   ICodeProgrammingInterface** programming) override {
    if (key == nullptr || programming == nullptr) {
      return E_POINTER;
    }
    *programming = nullptr;
    // Exactly `kDomainAccessKeyBytes` bytes are read from `key`, so the caller must supply at
    // least that many.
    std::vector<std::uint8_t> keyBytes(key, key + wire::kDomainAccessKeyBytes);
    const HRESULT result = OpenCall(
        "OpenCodeProgrammingByKey", [&](sdbus::MethodCall& call) { call << keyBytes; },
        programming);
    // A plain memset just before the vector is destroyed could be optimised away; explicit_bzero
    // is not. The result is held in a variable so that the clearing comes after the call has used
    // the bytes and before the return.
    explicit_bzero(keyBytes.data(), keyBytes.size());
    return result;
  }

  HRESULT OpenCodeProgramming(std::uint16_t accessDomain, std::uint16_t identityId,
                              ICodeProgrammingInterface** programming) override {
    if (programming == nullptr) {
      return E_POINTER;
    }
    *programming = nullptr;
    return OpenCall(
        "OpenCodeProgramming", [&](sdbus::MethodCall& call) { call << accessDomain << identityId; },
        programming);
  }

 private:
  HRESULT OpenCall(const char* method, const std::function<void(sdbus::MethodCall&)>& fill,
                   ICodeProgrammingInterface** programming) {
    // The new proxy keeps this one's link and bus name and differs only in its path.
    return Call(wire::kDeviceInterface, method, fill, [&](sdbus::MethodReply& reply) {
      std::string path;
      if (bus_transport::ReadNullableObject(reply, &path)) {
        *programming = MakeCodeProgrammingProxy({Endpoint().link, Endpoint().busName, path});
      }
    });
  }
};

}  // namespace

IDeviceInterface* MakeDeviceProxy(bus_transport::BusEndpoint endpoint) {
  return new DeviceProxy(std::move(endpoint));
}

}  // namespace quorvik
