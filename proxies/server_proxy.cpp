/*
 * Forwards the programming server's queries over the bus and turns each reply into the COM value
 * its caller expects. A method refuses null out pointers, clears its outputs and then makes the
 * call; the reply function alone fills them in, so they stay null or 0 when no reply is read.
 * Opening a device yields a further proxy, which shares this one's connection.
 */
#include "platform/dbus/proxy_object.h"
#include "platform/dbus/reply_values.h"
#include "proxies/proxies.h"
#include "wire/bus_names.h"

namespace quorvik {

namespace {

// The root of the proxies: the activation code creates it for the server's own path, and device
// proxies are made from its replies.
class ServerProxy final : public bus_transport::ProxyObject<IServer> {
 public:
  explicit ServerProxy(bus_transport::BusEndpoint endpoint)
      : ProxyObject(IID_IServer, std::move(endpoint)) {}

  HRESULT GetIdentities(std::uint16_t accessDomain, std::uint16_t accessSubdomain,
                        std::int32_t reserved1, std::int32_t reserved2, std::int32_t reserved3,
                        SAFEARRAY** identities) override {
    if (identities == nullptr) {
      return E_POINTER;
    }
    *identities = nullptr;
    return ServerCall(
        "GetIdentities",
        [&](sdbus::MethodCall& call) {
          // The order of insertion is the order of the arguments in the message, so the server
          // must read them in this same order. The reserved values are passed on as given.
          call << accessDomain << accessSubdomain << reserved1 << reserved2 << reserved3;
        },
        [&](sdbus::MethodReply& reply) {
          *identities = bus_transport::ReadNullableShortArray(reply);
        });
  }

  HRESULT GetAccessLevelName(std::uint16_t accessLevel, BSTR* name) override {
    if (name == nullptr) {
      return E_POINTER;
    }
    *name = nullptr;
    // A reply without a text leaves `*name` null, so a caller has to allow for a null name. By COM
    // convention a BSTR handed back this way is the caller's to free.
    return ServerCall(
        "GetAccessLevelName", [&](sdbus::MethodCall& call) { call << accessLevel; },
        [&](sdbus::MethodReply& reply) { *name = bus_transport::ReadNullableText(reply); });
  }

  HRESULT GetIdentityName(std::uint16_t identityGroup, std::uint16_t identityId,
                          BSTR* name) override {
    if (name == nullptr) {
      return E_POINTER;
    }
    *name = nullptr;
    return ServerCall(
        "GetIdentityName", [&](sdbus::MethodCall& call) { call << identityGroup << identityId; },
        [&](sdbus::MethodReply& reply) { *name = bus_transport::ReadNullableText(reply); });
  }

  HRESULT DetectDevices(SAFEARRAY** devices) override {
    if (devices == nullptr) {
      return E_POINTER;
    }
    *devices = nullptr;
    // The reply carries the records as a memory file rather than a byte array in the message.
    return ServerCall(
        "DetectDevices", [](sdbus::MethodCall&) {},
        [&](sdbus::MethodReply& reply) { *devices = bus_transport::ReadNullableByteFile(reply); });
  }

  HRESULT OpenDevice(DeviceLocator locator, IDeviceInterface** device) override {
    if (device == nullptr) {
      return E_POINTER;
    }
    *device = nullptr;
    std::string path;
    const HRESULT result = ServerCall(
        "OpenDevice",
        [&](sdbus::MethodCall& call) {
          // The locator crosses as three separate arguments, not as a D-Bus structure.
          call << locator.locatorA << locator.locatorB << locator.locatorC;
        },
        [&](sdbus::MethodReply& reply) {
          // An object path means something only together with its connection and bus name, so the
          // new proxy gets all three. When the reply names no object, `*device` stays null.
          if (bus_transport::ReadNullableObject(reply, &path)) {
            *device = MakeDeviceProxy({Endpoint().link, Endpoint().busName, path});
          }
        });
    return result;
  }

  // Both pointers are checked before either is written: a call with one null pointer leaves the
  // other's target untouched.
  HRESULT GetVersion(std::uint16_t* major, std::uint16_t* minor) override {
    if (major == nullptr || minor == nullptr) {
      return E_POINTER;
    }
    *major = 0;
    *minor = 0;
    // The reply is read in sequence, major number first.
    return ServerCall(
        "GetVersion", [](sdbus::MethodCall&) {},
        [&](sdbus::MethodReply& reply) { reply >> *major >> *minor; });
  }

  HRESULT GetPatchVersion(std::uint16_t* patch) override {
    if (patch == nullptr) {
      return E_POINTER;
    }
    *patch = 0;
    return ServerCall(
        "GetPatchVersion", [](sdbus::MethodCall&) {},
        [&](sdbus::MethodReply& reply) { reply >> *patch; });
  }

 private:
  // Fixes the interface name for the methods above, so that each supplies only its method name and
  // the two functions.
  HRESULT ServerCall(const char* method, const std::function<void(sdbus::MethodCall&)>& fill,
                     const std::function<void(sdbus::MethodReply&)>& read) {
    return Call(wire::kServerInterface, method, fill, read);
  }
};

}  // namespace

IServer* MakeServerProxy(bus_transport::BusEndpoint endpoint) {
  return new ServerProxy(std::move(endpoint));
}

}  // namespace quorvik
