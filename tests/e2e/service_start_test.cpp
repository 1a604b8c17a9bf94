// How a server's start ends, as systemd and the callers waiting for it see it: systemd hears that
// it has started (READY=1 on its notification socket) once it serves under its bus name, never
// when it cannot read its fleet; and the calls that were waiting for a server that cannot serve
// hear at once that it was not started, also when the bus did not start it and cannot see it
// fail (as where systemd starts it).
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "tests/e2e/processes.h"
#include "tests/e2e/sim_bus.h"
#include "tests/e2e/test_fleet.h"
#include "wire/bus_names.h"

namespace {

using namespace std::chrono_literals;

// A service manager's notification socket, as systemd gives a Type=notify service.
class NotificationSocket {
 public:
  explicit NotificationSocket(const std::filesystem::path& path) : path_(path) {
    socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (socket_ < 0 ||
        bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "no notification socket at " << path << ": " << std::strerror(errno);
    }
  }
  ~NotificationSocket() { close(socket_); }

  // The environment variable that tells a service where the socket is.
  std::string Variable() const { return "NOTIFY_SOCKET=" + path_.string(); }

  // The next notification, if one comes within `wait`.
  std::optional<std::string> Next(std::chrono::milliseconds wait) const {
    pollfd ready{socket_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(wait.count())) != 1) {
      return std::nullopt;
    }
    char text[4096];
    const ssize_t length = recv(socket_, text, sizeof text, 0);
    return length < 0 ? std::nullopt : std::optional<std::string>(std::string(text, length));
  }

 private:
  std::filesystem::path path_;
  int socket_ = -1;
};

bool NameHasOwner(const std::string& busAddress) {
  const std::unique_ptr<sdbus::IConnection> connection =
      sdbus::createSessionBusConnectionWithAddress(busAddress);
  const std::unique_ptr<sdbus::IProxy> bus =
      sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
  bool owned = false;
  bus->callMethod("NameHasOwner")
      .onInterface("org.freedesktop.DBus")
      .withArguments(wire::kBusName)
      .storeResultsTo(owned);
  return owned;
}

// A fleet whose key file is not there: the server cannot serve it.
nlohmann::json FleetWithoutItsKey() {
  nlohmann::json fleet = SmallFleet();
  fleet["domainKeyFile"] = "no-such-domain.key";
  return fleet;
}

TEST(ServiceStart, SystemdHearsOfTheStartOnlyOnceTheServerServesUnderItsName) {
  const TestFolder folder;
  const NotificationSocket notifications(folder / "notify");
  const std::filesystem::path fleet = WriteFleet(folder, SmallFleet());
  const SimBus bus(fleet, folder / "activated-state");
  const std::vector<std::string> server = {
      "env",     notifications.Variable(),    VORLANE_SIM, "--bus", bus.Address(),
      "--state", (folder / "state").string(), "--fleet"};

  std::vector<std::string> served = server;
  served.push_back(fleet.string());
  RunningProcess serving(served);
  EXPECT_EQ(notifications.Next(30s), "READY=1");
  EXPECT_TRUE(NameHasOwner(bus.Address())) << "ready before its name was taken";
  serving.Signal(SIGTERM);
  EXPECT_EQ(serving.Finish().exitCode, 0);

  const TestFolder unreadable;
  std::vector<std::string> refused = server;
  refused.push_back(WriteFleet(unreadable, FleetWithoutItsKey()).string());
  EXPECT_EQ(RunProcess(refused).exitCode, 1);
  EXPECT_EQ(notifications.Next(0ms), std::nullopt) << "a server that cannot serve said READY";
}

// The bus starts a script that starts the server and lives on after it, as systemd would: the bus
// waits for the name, and does not hear that the server ended until the script ends too.
TEST(ServiceStart, CallersWaitingForAServerThatCannotServeHearItWasNotStarted) {
  const TestFolder folder;
  const std::filesystem::path starter = folder / "starter";
  WriteTextFile(starter, "#!/bin/sh\n'" VORLANE_SIM "' \"$@\"\nexec sleep 5 >/dev/null 2>&1\n");
  std::filesystem::permissions(starter, std::filesystem::perms::owner_all);
  std::vector<std::string> command =
      SimRunCommand(WriteFleet(folder, FleetWithoutItsKey()), folder / "state", starter.string());
  // The activation's result and how long it took, in milliseconds.
  command.insert(command.end(), {"sh", "-c",
                                 "start=$(date +%s%N); \"$0\" activate; "
                                 "echo $((($(date +%s%N) - start) / 1000000))",
                                 SIM_CLIENT});

  std::istringstream activation(RunProcess(command).output);
  std::string result;
  int milliseconds = -1;
  activation >> result >> milliseconds;
  EXPECT_EQ(result, "0x80080005") << "CO_E_SERVER_EXEC_FAILURE";
  EXPECT_GE(milliseconds, 0);
  EXPECT_LT(milliseconds, 2000) << "the answer came when the script ended, not from the server";
}

}  // namespace
