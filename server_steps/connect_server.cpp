/*
 * Creates the server object through COM in a separate local process, and compares a server's
 * version with a required one, most significant part first. The pointer from ConnectServer is what
 * CheckServerVersion queries.
 */
#include "run_end/termination.h"
#include "server_steps/server_connection.h"

namespace quorvik {

namespace {
// Servers before 2.7 cannot be asked for their patch number.
bool KnowsPatchVersion(std::uint16_t major, std::uint16_t minor) {
  return major > 2 || (major == 2 && minor >= 7);
}
}  // namespace

IServer* ConnectServer() {
  void* object = nullptr;
  CheckServerCall(
      CoCreateInstance(CLSID_VorlaneServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IServer, &object),
      "CoCreateInstance");
  if (object == nullptr) {
    ExitWithMessage(Failure, "COULD NOT CONNECT TO VORLANE SERVER");
  }
  return static_cast<IServer*>(object);
}

bool CheckServerVersion(IServer* server, std::uint16_t requiredMajor, std::uint16_t requiredMinor,
                        std::uint16_t requiredPatch) {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  CheckServerCall(server->GetVersion(&major, &minor), "GetVersion");
  // A differing major decides alone: 3.0 satisfies 2.7.5 whatever its minor.
  if (major != requiredMajor) {
    return major > requiredMajor;
  }
  if (minor != requiredMinor) {
    return minor > requiredMinor;
  }
  // Major and minor are equal here. A 2.6 server meets 2.6.0 but not 2.6.1, since its patch number
  // stays unknown.
  if (!KnowsPatchVersion(major, minor)) {
    return requiredPatch == 0;
  }
  std::uint16_t patch = 0;
  CheckServerCall(server->GetPatchVersion(&patch), "GetPatchVersion");
  return patch >= requiredPatch;
}

}  // namespace quorvik
