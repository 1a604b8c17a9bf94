/*
 * Builds the commands that run a program on a private bus, and keeps such a bus open for a test.
 * SimBus starts sim-run as a child, takes the child's first line of output as the bus address and
 * publishes it in the environment, where the test and the processes it starts afterwards find it.
 */
#include "tests/e2e/sim_bus.h"

#include <cstdlib>
#include <stdexcept>

std::vector<std::string> SimRunCommand(const std::filesystem::path& fleet,
                                       const std::filesystem::path& state,
                                       const std::string& simulator) {
  return {QUORVIK_SOURCE_DIR "/scripts/sim-run",
          "--fleet",
          fleet.string(),
          "--state",
          state.string(),
          "--sim",
          simulator,
          "--"};
}

std::vector<std::string> OnBusWithoutServer(const std::vector<std::string>& command) {
  // The last "sh" becomes $0, so that "$@" is exactly the command appended below.
  std::vector<std::string> onBus = {
      "dbus-run-session",
      "--",
      "sh",
      "-c",
      "DBUS_SYSTEM_BUS_ADDRESS=\"$DBUS_SESSION_BUS_ADDRESS\" exec \"$@\"",
      "sh"};
  onBus.insert(onBus.end(), command.begin(), command.end());
  return onBus;
}

namespace {

// Tells the bus's address, then keeps sim-run going until its input closes.
std::vector<std::string> HolderCommand(const std::filesystem::path& fleet,
                                       const std::filesystem::path& state,
                                       const std::string& simulator) {
  std::vector<std::string> command = SimRunCommand(fleet, state, simulator);
  command.insert(command.end(),
                 {"sh", "-c", "echo \"$DBUS_SYSTEM_BUS_ADDRESS\"; exec cat >/dev/null"});
  return command;
}

}  // namespace

SimBus::SimBus(const std::filesystem::path& fleet, const std::filesystem::path& state,
               const std::string& simulator)
    : holder_(HolderCommand(fleet, state, simulator)), address_(holder_.ReadLine()) {
  if (address_.empty()) {
    throw std::runtime_error("sim-run gave no bus address");
  }
  // The environment belongs to the whole process, so only one SimBus should live at a time: a
  // second would redirect the first one's users.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
}

SimBus::~SimBus() {
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
