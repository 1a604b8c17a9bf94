/*
 * Ends the run on a connection attempt and answers false to every version check.
 */
#include "run/termination.h"
#include "server/server_connection.h"

IServer* ConnectServer() {
  ExitWithMessage(Failure, "SERVER CONNECTION IS NOT BUILT YET");
}

bool CheckServerVersion(IServer*, std::uint16_t, std::uint16_t, std::uint16_t) {
  return false;
}
