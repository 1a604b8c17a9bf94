#include "run_end/known_failures.h"

#include <string.h>
#include <systemd/sd-bus-protocol.h>

#include <algorithm>
#include <iterator>

#include "wire/bus_names.h"

namespace quorvik {

namespace {

constexpr std::string_view kBusErrorNames[] = {
    // The bus library's.
    SD_BUS_ERROR_FAILED,
    SD_BUS_ERROR_NO_MEMORY,
    SD_BUS_ERROR_SERVICE_UNKNOWN,
    SD_BUS_ERROR_NAME_HAS_NO_OWNER,
    SD_BUS_ERROR_NO_REPLY,
    SD_BUS_ERROR_IO_ERROR,
    SD_BUS_ERROR_BAD_ADDRESS,
    SD_BUS_ERROR_NOT_SUPPORTED,
    SD_BUS_ERROR_LIMITS_EXCEEDED,
    SD_BUS_ERROR_ACCESS_DENIED,
    SD_BUS_ERROR_AUTH_FAILED,
    SD_BUS_ERROR_NO_SERVER,
    SD_BUS_ERROR_TIMEOUT,
    SD_BUS_ERROR_NO_NETWORK,
    SD_BUS_ERROR_ADDRESS_IN_USE,
    SD_BUS_ERROR_DISCONNECTED,
    SD_BUS_ERROR_INVALID_ARGS,
    SD_BUS_ERROR_FILE_NOT_FOUND,
    SD_BUS_ERROR_FILE_EXISTS,
    SD_BUS_ERROR_UNKNOWN_METHOD,
    SD_BUS_ERROR_UNKNOWN_OBJECT,
    SD_BUS_ERROR_UNKNOWN_INTERFACE,
    SD_BUS_ERROR_UNKNOWN_PROPERTY,
    SD_BUS_ERROR_PROPERTY_READ_ONLY,
    SD_BUS_ERROR_UNIX_PROCESS_ID_UNKNOWN,
    SD_BUS_ERROR_INVALID_SIGNATURE,
    SD_BUS_ERROR_INCONSISTENT_MESSAGE,
    SD_BUS_ERROR_MATCH_RULE_NOT_FOUND,
    SD_BUS_ERROR_MATCH_RULE_INVALID,
    SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED,
    // The bus daemon's besides, those of starting a server on demand among them.
    "org.freedesktop.DBus.Error.AdtAuditDataUnknown",
    "org.freedesktop.DBus.Error.InvalidFileContent",
    "org.freedesktop.DBus.Error.ObjectPathInUse",
    "org.freedesktop.DBus.Error.SELinuxSecurityContextUnknown",
    "org.freedesktop.DBus.Error.TimedOut",
    "org.freedesktop.DBus.Error.Spawn.ChildExited",
    "org.freedesktop.DBus.Error.Spawn.ChildSignaled",
    "org.freedesktop.DBus.Error.Spawn.ConfigInvalid",
    "org.freedesktop.DBus.Error.Spawn.ExecFailed",
    "org.freedesktop.DBus.Error.Spawn.Failed",
    "org.freedesktop.DBus.Error.Spawn.FailedToSetup",
    "org.freedesktop.DBus.Error.Spawn.FileInvalid",
    "org.freedesktop.DBus.Error.Spawn.ForkFailed",
    "org.freedesktop.DBus.Error.Spawn.PermissionsInvalid",
    "org.freedesktop.DBus.Error.Spawn.ServiceNotFound",
    "org.freedesktop.DBus.Error.Spawn.ServiceNotValid",
    // The programming server's.
    wire::kServerFaultError,
    wire::kNotStartedError,
};

constexpr std::string_view kSystemErrorPrefix = "System.Error.";
// Above every errno the system names.
constexpr int kErrnoLimit = 4096;

constexpr HRESULT kFailureResults[] = {
    E_UNEXPECTED,
    E_NOTIMPL,
    E_NOINTERFACE,
    E_POINTER,
    E_FAIL,
    CO_E_SERVER_STOPPING,
    E_ACCESSDENIED,
    E_HANDLE,
    E_OUTOFMEMORY,
    E_INVALIDARG,
    CLASS_E_NOAGGREGATION,
    REGDB_E_CLASSNOTREG,
    CO_E_NOTINITIALIZED,
    CO_E_SERVER_EXEC_FAILURE,
    RPC_E_SERVER_DIED,
    RPC_E_CHANGED_MODE,
    RPC_E_DISCONNECTED,
    RPC_E_SERVERFAULT,
    DISP_E_BADVARTYPE,
    DISP_E_BADINDEX,
    DISP_E_ARRAYISLOCKED,
};

// "System.Error." and an errno's name, as the bus library names a system error it has no name of
// the bus for.
bool IsSystemErrorName(std::string_view name) {
  if (!name.starts_with(kSystemErrorPrefix)) {
    return false;
  }
  const std::string_view errnoName = name.substr(kSystemErrorPrefix.size());
  for (int number = 1; number < kErrnoLimit; ++number) {
    const char* known = strerrorname_np(number);
    if (known != nullptr && errnoName == known) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsKnownBusErrorName(std::string_view name) {
  return std::ranges::find(kBusErrorNames, name) != std::end(kBusErrorNames) ||
         IsSystemErrorName(name);
}

bool IsKnownFailureResult(HRESULT result) {
  return std::ranges::find(kFailureResults, result) != std::end(kFailureResults);
}

}  // namespace quorvik
