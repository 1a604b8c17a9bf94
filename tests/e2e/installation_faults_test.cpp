// What a real installation meets while a flash is under way: a server or a tool that dies, and
// two operators at one device. A bus that is missing and a server that cannot start are rows of
// run_endings_test.cpp; a server that dies by its own fault during the flash is in
// tool_run_test.cpp.
#include <signal.h>

#include <gtest/gtest.h>

#include "tests/e2e/sim_bus.h"
#include "tests/e2e/simulator_log.h"
#include "tests/e2e/small_fleet_transcript.h"
#include "tests/e2e/test_fleet.h"
#include "tests/e2e/tool_run.h"

namespace {

// Long enough to act while the device is being written.
nlohmann::json FleetWithASlowFlash() {
  nlohmann::json fleet = SmallFleet();
  fleet["devices"][0]["flashSeconds"] = 2;
  return fleet;
}

const ProcessOptions kNoTerminal{.ownSession = true};
const std::string kProgrammed = Asked() + kIdentityLines + kProgrammedTail;

TEST(InstallationFaults, ServerKilledDuringTheFlashLeavesTheDeviceWithoutCode) {
  const TestFolder folder;
  const LoggedSimulator simulator(folder.Path());
  std::vector<std::string> command = SimRunCommand(WriteFleet(folder, FleetWithASlowFlash()),
                                                   folder / "state", simulator.Executable());
  command.insert(command.end(), {"setsid", "-w", QUORVIK_TOOL});
  RunningProcess tool(command);
  tool.Write("1234\n");
  ASSERT_TRUE(tool.WaitForOutput(kFlashOpen));
  ASSERT_TRUE(simulator.WaitForLog("device 0: writing"));
  ASSERT_EQ(kill(simulator.Pid(), SIGKILL), 0);

  const ProcessResult run = tool.Finish();
  EXPECT_EQ(WithFlashTimeHidden(run.output),
            Asked() + kIdentityLines + kFlashOpen + Ended(kCommunicationError));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(folder / "state" / "device-R7-1234.block"));
  // Restarted, the device has no code at all and is ready to be programmed again.
  EXPECT_EQ(ShownDevices(folder / "state"),
            (std::vector<std::string>{"Found : R7#1234 (Bench) BootV4.30", kKeyedR9, kBenchR3}));
}

TEST(InstallationFaults, ToolKilledDuringTheFlashGivesItsGroupBack) {
  const TestFolder folder;
  const LoggedSimulator simulator(folder.Path());
  const SimBus bus(WriteFleet(folder, FleetWithASlowFlash()), folder / "state",
                   simulator.Executable());
  RunningProcess killed({QUORVIK_TOOL}, kNoTerminal);
  killed.Write("1234\n");
  ASSERT_TRUE(killed.WaitForOutput(kFlashOpen));
  ASSERT_TRUE(simulator.WaitForLog("device 0: writing"));
  killed.Signal(SIGKILL);
  EXPECT_EQ(killed.Finish().exitCode, 128 + SIGKILL);
  EXPECT_TRUE(simulator.WaitForLog("device 0: group released"));
  // The device writes on to the end of the flash it was given, and takes no other meanwhile.
  ASSERT_TRUE(simulator.WaitForLog(": flash written"));

  const ProcessResult next = RunProcess({QUORVIK_TOOL}, "1234\n", kNoTerminal);
  EXPECT_EQ(WithFlashTimeHidden(next.output), kProgrammed) << simulator.Log();
  EXPECT_EQ(next.exitCode, 0);
}

TEST(InstallationFaults, OfTwoRunsAtOneDeviceOneProgramsIt) {
  const TestFolder folder;
  const SimBus bus(WriteFleet(folder, FleetWithASlowFlash()), folder / "state");
  RunningProcess first({QUORVIK_TOOL}, kNoTerminal);
  RunningProcess second({QUORVIK_TOOL}, kNoTerminal);
  first.Write("1234\n");
  second.Write("1234\n");
  ProcessResult runs[] = {first.Finish(), second.Finish()};
  if (runs[0].exitCode != 0) {
    std::swap(runs[0], runs[1]);
  }
  EXPECT_EQ(runs[0].exitCode, 0);
  EXPECT_EQ(WithFlashTimeHidden(runs[0].output), kProgrammed);
  EXPECT_EQ(runs[1].exitCode, 1);
  EXPECT_EQ(runs[1].output,
            Asked() + kIdentityLines + Ended("COULD NOT ACQUIRE CODE PROGRAMMING GROUP AT DEVICE"));
}

}  // namespace
