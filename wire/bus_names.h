// The programming server's D-Bus names, shared by the proxies and the simulator. Every reply
// begins with the operation's result (an HRESULT as `i`); every value that may be null travels
// as a `b` that says whether it is there, followed by the value (a placeholder when it is not).
// docs/programming-server-wire.md and docs/io.quorvik.ProgrammingServer.xml describe it.
#pragma once

#include <cstdint>
#include <string>

namespace wire {

inline constexpr const char* kBusName = "io.quorvik.ProgrammingServer";
inline constexpr const char* kServerPath = "/io/quorvik/ProgrammingServer";
inline constexpr const char* kDevicePathPrefix = "/io/quorvik/ProgrammingServer/Device/";
inline constexpr const char* kCodeProgrammingPathPrefix =
    "/io/quorvik/ProgrammingServer/CodeProgramming/";
// The bus error a server answers a call with when it failed to serve it for a reason of its own.
inline constexpr const char* kServerFaultError = "io.quorvik.Error.ServerFault";

// Stands in for a missing object: object paths cannot be empty.
inline constexpr const char* kNoObjectPath = "/";

inline constexpr const char* kServerInterface = "io.quorvik.ProgrammingServer.Server";
inline constexpr const char* kDeviceInterface = "io.quorvik.ProgrammingServer.Device";
inline constexpr const char* kCodeProgrammingInterface =
    "io.quorvik.ProgrammingServer.CodeProgramming";

// The error a server that could not start answers the calls that were waiting for it with: a
// start the bus cannot see fail (one that systemd made) would otherwise hold them until the bus's
// start timeout.
inline constexpr const char* kNotStartedError = "io.quorvik.ProgrammingServer.Error.NotStarted";

inline std::string DevicePath(std::uint32_t index) {
  return kDevicePathPrefix + std::to_string(index);
}
inline std::string CodeProgrammingPath(std::uint64_t index) {
  return kCodeProgrammingPathPrefix + std::to_string(index);
}

}  // namespace wire
