// vorlane-sim: a programming server for a simulated fleet, reached over D-Bus exactly as the
// tool reaches a real one.
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <systemd/sd-daemon.h>

#include <sdbus-c++/sdbus-c++.h>
#include <CLI/CLI.hpp>

#include "sim/fleet.h"
#include "sim/log_line.h"
#include "sim/programming_server.h"
#include "sim/stop_signals.h"
#include "sim/waiting_callers.h"
#include "wire/bus_names.h"

namespace vorlane_sim {
namespace {

// The bus named on the command line; else, started by a bus, the bus that started it; else
// (empty) the system bus, as a system service (DBUS_SYSTEM_BUS_ADDRESS names another one).
std::string BusToServeOn(std::string address) {
  const char* starter = std::getenv("DBUS_STARTER_ADDRESS");
  if (address.empty() && starter != nullptr) {
    address = starter;
  }
  return address;
}

std::unique_ptr<sdbus::IConnection> ConnectToBus(const std::string& address) {
  return address.empty() ? sdbus::createSystemBusConnection()
                         : sdbus::createSessionBusConnectionWithAddress(address);
}

// The error the bus loop ends with once the bus has closed the connection.
constexpr const char* kDisconnected = "org.freedesktop.DBus.Error.Disconnected";

// A command line the simulator cannot use ends it with one line and this code.
constexpr int kUsageError = 2;

int UsageError(const std::string& message) {
  std::cerr << "vorlane-sim: " << message << std::endl;
  return kUsageError;
}

int CheckFleet(const std::string& file) {
  const Fleet fleet = LoadFleet(file);
  std::cout << file << ": a valid fleet of " << fleet.devices.size() << " devices" << std::endl;
  return EXIT_SUCCESS;
}

int ServeFleet(const std::string& fleetFile, const std::string& stateFolder,
               const std::string& busAddress) {
  HoldStopSignals();
  Fleet fleet = LoadFleet(fleetFile);
  const std::size_t devices = fleet.devices.size();
  std::unique_ptr<sdbus::IConnection> connection = ConnectToBus(busAddress);
  ProgrammingServer server(*connection, std::move(fleet), StateFolder(stateFolder));
  connection->requestName(wire::kBusName);
  // Only now does systemd count the service as started (Type=notify): everything a server needs
  // has been read, so a fleet it cannot read fails the start where the administrator sees it.
  sd_notify(0, "READY=1");
  LogLine(LOG_INFO, "serving",
          "serving " + std::to_string(devices) + " devices as " + wire::kBusName);
  try {
    // Stopping (systemctl stop, an upgrade's restart, Ctrl-C) lets every flash being written
    // finish and be answered, and its reset be asked for: a device is never left half written.
    const StopSignals stopSignals([&server](int signal) {
      LogLine(LOG_INFO, "stop signal", std::string("SIG") + sigabbrev_np(signal) + " received");
      server.StopWhenDone();
    });
    connection->enterEventLoop();
  } catch (const sdbus::Error& error) {
    // Only the bus going away is the end of the service: nobody is left to serve. Anything
    // else is a fault, and the service manager must see one.
    const bool busGone = error.getName() == kDisconnected;
    LogLine(busGone ? LOG_INFO : LOG_ERR, "the end of serving", error.what());
    return busGone ? EXIT_SUCCESS : EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

int Serve(const std::string& fleetFile, const std::string& stateFolder,
          const std::string& busAddress) {
  const std::string address = BusToServeOn(busAddress);
  try {
    const int exitCode = ServeFleet(fleetFile, stateFolder, address);
    LogSuppressedLines();
    return exitCode;
  } catch (const FleetError& error) {
    LogLine(LOG_ERR, "the fleet refused", fleetFile + ": " + error.what());
  } catch (const std::exception& error) {
    LogLine(LOG_ERR, "a fault that ends the serving", error.what());
  }
  LogSuppressedLines();
  // The reason is in the log before a waiting run learns that the server did not start, so
  // that whoever reads the log after the run finds it there.
  AnswerWaitingCallers(address);
  return EXIT_FAILURE;
}

}  // namespace
}  // namespace vorlane_sim

int main(int argc, char** argv) {
  using namespace vorlane_sim;
  CLI::App app{"vorlane-sim: a programming server for a simulated fleet of devices"};
  std::string fleetFile;
  std::string stateFolder;
  std::string checkFile;
  std::string busAddress;
  // The file is not checked here: LoadFleet refuses one it cannot read as it does for --check.
  CLI::Option* fleetOption = app.add_option("--fleet", fleetFile, "the fleet file (JSON) to serve");
  CLI::Option* stateOption = app.add_option(
      "--state", stateFolder, "the folder keeping what was flashed (made when missing)");
  CLI::Option* busOption = app.add_option(
      "--bus", busAddress, "the address of the bus to serve on (default: the system bus)");
  CLI::Option* checkOption = app.add_option("--check", checkFile, "validate a fleet file and exit");
  fleetOption->needs(stateOption);
  stateOption->needs(fleetOption);
  busOption->needs(fleetOption);
  checkOption->excludes(fleetOption)->excludes(stateOption);
  app.set_version_flag("--version", "vorlane-sim " QUORVIK_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& helpOrVersion) {
    return app.exit(helpOrVersion);
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }
  if (checkFile.empty() && fleetFile.empty()) {
    return UsageError("give --fleet FILE --state DIR, or --check FILE");
  }
  // A fleet check answers on standard error, as a command does; a server tells its log.
  const bool checking = !checkFile.empty();
  try {
    return checking ? CheckFleet(checkFile) : Serve(fleetFile, stateFolder, busAddress);
  } catch (const FleetError& error) {
    const std::string refusal = (checking ? checkFile : fleetFile) + ": " + error.what();
    if (checking) {
      std::cerr << refusal << std::endl;
    } else {
      LogLine(LOG_ERR, "the fleet refused", refusal);
    }
  } catch (const std::exception& error) {
    if (checking) {
      std::cerr << "vorlane-sim: " << error.what() << std::endl;
    } else {
      LogLine(LOG_ERR, "a fault that ends the serving", error.what());
    }
  }
  return EXIT_FAILURE;
}
