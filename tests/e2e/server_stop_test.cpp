// Stopping the programming server (the service manager's SIGTERM, a terminal's SIGINT) while an
// operator's flash is being written: the flash finishes and the run succeeds, a new flash is
// refused meanwhile, and the server then ends as a service that stopped cleanly.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/e2e/sim_bus.h"
#include "tests/e2e/simulator_log.h"
#include "tests/e2e/test_fleet.h"
#include "tests/e2e/tool_run.h"

namespace {

// Whether the simulator started by the test serves, within a limit that only stops a hang.
bool ServerNameOwned() {
  for (int attempt = 0; attempt < 1500; ++attempt) {
    const ProcessResult asked =
        RunProcess({"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                    "string:io.quorvik.ProgrammingServer"});
    if (asked.output.find("boolean true") != std::string::npos) {
      return true;
    }
    usleep(20'000);
  }
  return false;
}

TEST(ServerStop, AStopSignalLetsTheFlashBeingWrittenFinishAndTakesNoNewOne) {
  for (const int signal : {SIGTERM, SIGINT}) {
    const std::string name = sigabbrev_np(signal);
    TestFolder folder;
    nlohmann::json fleet = SmallFleet();
    // Long enough for another client to start and ask for a flash while it is written.
    fleet["devices"][0]["flashSeconds"] = 8;
    const std::filesystem::path fleetFile = WriteFleet(folder, fleet);
    const LoggedSimulator logged(folder.Path());
    // The bus would start a simulator of its own at the first call to a name nobody holds; the
    // test starts it first, to signal it and see how it ends.
    const SimBus bus(fleetFile, folder / "state", logged.Executable());
    RunningProcess simulator({logged.Executable(), "--fleet", fleetFile.string(), "--state",
                              (folder / "state").string(), "--bus", bus.Address()});
    ASSERT_TRUE(ServerNameOwned()) << name;

    RunningProcess run({QUORVIK_TOOL}, {.ownSession = true});
    run.Write("1234\n");
    ASSERT_TRUE(logged.WaitForLog("device 0: writing")) << name;
    simulator.Signal(signal);
    EXPECT_TRUE(logged.WaitForLog("received")) << name << "\n" << logged.Log();

    RunningProcess other({SIM_CLIENT, "flash", "1", "17", "2", "2001", "5", "7"});
    EXPECT_EQ(other.ReadLine(), "held 0") << name;
    // CO_E_SERVER_STOPPING, and nothing written.
    EXPECT_EQ(other.ReadLine(), "flashed 0x80004028 0") << name;

    const ProcessResult ran = run.Finish();
    EXPECT_EQ(ran.exitCode, 0) << name << "\n" << ran.output << logged.Log();
    EXPECT_NE(ran.output.find("\nReset request ... accepted\nPROGRAMMING SUCCESSFUL\n"),
              std::string::npos)
        << name << "\n"
        << ran.output;
    EXPECT_EQ(simulator.Finish().exitCode, 0) << name << "\n" << logged.Log();
    other.Finish();
  }
}

}  // namespace
