// The proxies against a server of the test's own that answers in forms the contract does not
// know: values left over, of another type or missing. Each is the server's fault
// (RPC_E_SERVERFAULT), neither a lost connection nor a success, and hands out no value.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <sdbus-c++/sdbus-c++.h>

#include "proxies/local_server.h"
#include "server_steps/server_interfaces.h"
#include "tests/e2e/sim_bus.h"
#include "tests/e2e/test_fleet.h"
#include "wire/bus_names.h"

using namespace quorvik;

namespace {

// Answers every call to `method` (arguments as the contract has them) with `fill`'s values,
// declared as `signature`.
struct OddMethod {
  const char* method;
  const char* arguments;
  const char* signature;
  std::function<void(sdbus::MethodReply&)> fill;
};

const OddMethod kOddMethods[] = {
    {"GetVersion", "", "iqqs",
     [](sdbus::MethodReply& reply) {
       reply << std::int32_t{0} << std::uint16_t{2} << std::uint16_t{13} << std::string("more");
     }},
    {"GetPatchVersion", "", "is",
     [](sdbus::MethodReply& reply) { reply << std::int32_t{0} << std::string("2"); }},
    {"GetIdentityName", "qq", "ib",
     [](sdbus::MethodReply& reply) { reply << std::int32_t{0} << true; }},
    {"GetAccessLevelName", "q", "ibss",
     [](sdbus::MethodReply& reply) {
       reply << std::int32_t{0} << true << std::string("Full access") << std::string("more");
     }},
    {"OpenDevice", "uuq", "iboi",
     [](sdbus::MethodReply& reply) {
       reply << std::int32_t{0} << true << sdbus::ObjectPath(wire::DevicePath(0))
             << std::int32_t{0};
     }},
};

// The server's well-known name on the test's bus, taken before anyone activates the simulator.
class OddServer {
 public:
  OddServer() : connection_(sdbus::createSystemBusConnection(wire::kBusName)) {
    object_ = sdbus::createObject(*connection_, wire::kServerPath);
    for (const OddMethod& odd : kOddMethods) {
      object_->registerMethod(wire::kServerInterface, odd.method, odd.arguments, odd.signature,
                              [&odd](sdbus::MethodCall call) {
                                sdbus::MethodReply reply = call.createReply();
                                odd.fill(reply);
                                reply.send();
                              });
    }
    object_->finishRegistration();
    connection_->enterEventLoopAsync();
  }
  ~OddServer() { connection_->leaveEventLoop(); }

 private:
  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<sdbus::IObject> object_;
};

TEST(ReplyForms, EveryReplyOfAnotherSignatureIsTheServersFaultAndHandsOutNothing) {
  TestFolder folder;
  const SimBus bus(WriteFleet(folder, SmallFleet()), folder / "state");
  const OddServer oddServer;
  UseProgrammingServerOverBus();
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  void* object = nullptr;
  ASSERT_EQ(
      CoCreateInstance(CLSID_VorlaneServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IServer, &object),
      S_OK);
  IServer* server = static_cast<IServer*>(object);

  std::uint16_t major = 0, minor = 0, patch = 0;
  EXPECT_EQ(server->GetVersion(&major, &minor), RPC_E_SERVERFAULT) << "values left over";
  EXPECT_EQ(server->GetPatchVersion(&patch), RPC_E_SERVERFAULT) << "a value of another type";
  BSTR name = nullptr;
  EXPECT_EQ(server->GetIdentityName(1, 7, &name), RPC_E_SERVERFAULT) << "a value missing";
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(server->GetAccessLevelName(0, &name), RPC_E_SERVERFAULT) << "a text and more";
  EXPECT_EQ(name, nullptr) << "a text was handed out with the failure";
  IDeviceInterface* device = nullptr;
  EXPECT_EQ(server->OpenDevice({1, 16, 1}, &device), RPC_E_SERVERFAULT) << "an object and more";
  EXPECT_EQ(device, nullptr) << "an object was handed out with the failure";

  CoUninitialize();
  server->Release();
}

}  // namespace
