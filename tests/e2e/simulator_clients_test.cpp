// The simulator among many clients: only the bus may say that a client has gone, what one client
// may hold is bounded, finished flashes give back what they took, and the work on a block is
// done off the thread that serves the bus.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/process_figures.h"
#include "tests/e2e/simulator_fixture.h"

using namespace quorvik;

namespace {

constexpr ServerStatus kGroupBusy = 0x0101;
constexpr ServerStatus kBadChecksum = 0x0203;

// The unique bus name of the connection that process `pid` holds.
std::string UniqueNameOf(pid_t pid) {
  const ProcessResult list =
      RunProcess({"busctl", "--system", "list", "--unique", "--no-legend", "--no-pager"});
  std::istringstream lines(list.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name;
    pid_t owner = -1;
    fields >> name >> owner;
    if (owner == pid) {
      return name;
    }
  }
  return "";
}

using SimulatorClientsTest = SimulatorTest;

TEST_F(SimulatorClientsTest, OnlyTheBusMaySayThatAClientHasGone) {
  Start(SmallFleet());
  RunningProcess victim({SIM_CLIENT, "hold", "1", "16", "1", "0x12345678", "5", "7"});
  ASSERT_EQ(victim.ReadLine(), "held 0");
  const std::string victimName = UniqueNameOf(victim.Pid());
  ASSERT_FALSE(victimName.empty());

  const pid_t simulator = Simulator().Pid();

  // Any client can send the bus's signal straight to the simulator, with the values the bus
  // sends or with any others.
  const std::vector<std::vector<std::string>> forgedValues = {
      {"string:" + victimName, "string:" + victimName, "string:"},
      {"string:x"},
      {"uint32:1", "uint32:2", "uint32:3"},
      {},
  };
  for (std::size_t sent = 1; sent <= forgedValues.size(); ++sent) {
    std::vector<std::string> command = {"dbus-send",
                                        "--system",
                                        "--type=signal",
                                        "--dest=io.quorvik.ProgrammingServer",
                                        "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus.NameOwnerChanged"};
    command.insert(command.end(), forgedValues[sent - 1].begin(), forgedValues[sent - 1].end());
    ASSERT_EQ(RunProcess(command).exitCode, 0);
    ASSERT_TRUE(Simulator().WaitForLog("but only the bus can tell", sent))
        << "signal " << sent << ":\n"
        << Simulator().Log();
  }

  EXPECT_EQ(Simulator().Pid(), simulator) << "the simulator had to be started again";
  ICodeProgrammingInterface* programming = OpenBenchR7();
  ASSERT_NE(programming, nullptr);
  EXPECT_EQ(AcquireGroup(programming, 0x12345678), kGroupBusy) << "the group went to another";
  const ProcessResult tree =
      RunProcess({"busctl", "--system", "tree", "--list", "io.quorvik.ProgrammingServer"});
  EXPECT_NE(tree.output.find("/io/quorvik/ProgrammingServer/CodeProgramming/1\n"),
            std::string::npos)
      << "the victim's code programming was removed:\n"
      << tree.output;
}

TEST_F(SimulatorClientsTest, OneClientOpensABoundedNumberOfCodeProgrammings) {
  Start(SmallFleet());
  IDeviceInterface* device = nullptr;
  ASSERT_EQ(Server()->OpenDevice({1, 16, 1}, &device), S_OK);
  ASSERT_NE(Held(device), nullptr);
  HRESULT result = S_OK;
  int opened = 0;
  for (; opened < 1000 && result == S_OK; ++opened) {
    ICodeProgrammingInterface* programming = nullptr;
    result = device->OpenCodeProgramming(5, 7, &programming);
    Held(programming);
  }
  EXPECT_EQ(result, E_OUTOFMEMORY) << "after " << opened << " code programmings";
  EXPECT_LE(opened, 17);
}

TEST_F(SimulatorClientsTest, FinishedFlashesGiveBackWhatTheyTook) {
  Start(SmallFleet());
  ICodeProgrammingInterface* programming = HoldBenchR7Group();
  ASSERT_NE(programming, nullptr);
  const std::vector<std::uint8_t> block = MakeCodeBlock(8192, {1, 7, 3});
  ASSERT_EQ(ProgramFlash(programming, block).status, 0);
  const ProcessFigures before = FiguresOf(Simulator().Pid());

  constexpr int kFlashes = 20;
  for (int flash = 0; flash < kFlashes; ++flash) {
    ASSERT_EQ(ProgramFlash(programming, block).status, 0);
  }
  // The simulator lets go of a flash's block and call before it answers, but the figures need
  // not show it at once.
  const ProcessFigures after =
      SettledFiguresOf(Simulator().Pid(), [&before](const ProcessFigures& figures) {
        return figures.descriptors == before.descriptors;
      });
  EXPECT_LT(after.mappings, before.mappings + kFlashes / 2) << "memory maps";
  EXPECT_LT(after.virtualBytes, before.virtualBytes + (kFlashes << 20)) << "address space";
  EXPECT_EQ(after.descriptors, before.descriptors);
  // One client's flashes, one after another, need no more than the worker the first one had.
  EXPECT_EQ(after.threads, before.threads) << "threads";
}

TEST_F(SimulatorClientsTest, ABlockIsCheckedOffTheThreadThatServesTheBus) {
  Start(SmallFleet());
  ICodeProgrammingInterface* programming = HoldBenchR7Group();
  ASSERT_NE(programming, nullptr);
  std::vector<std::uint8_t> block = MakeCodeBlock(64 << 20, {1, 7, 3});
  block[4096] ^= 1;
  const pid_t simulator = Simulator().Pid();
  const std::uint64_t busThreadBefore = ThreadTicks(simulator, simulator);
  const std::uint64_t processBefore = ProcessTicks(simulator);
  // Checksums until they have taken far more processor time than a clock tick, however fast
  // the machine; the count of flashes only stops a hang.
  constexpr std::uint64_t kEnoughTicks = 100;
  std::uint64_t process = 0;
  for (int flash = 0; flash < 1000 && process < kEnoughTicks; ++flash) {
    ASSERT_EQ(ProgramFlash(programming, block).status, kBadChecksum);
    process = ProcessTicks(simulator) - processBefore;
  }
  const std::uint64_t busThread = ThreadTicks(simulator, simulator) - busThreadBefore;
  ASSERT_GE(process, kEnoughTicks) << "a thousand checksums of 64 MiB took no time";
  EXPECT_LE(busThread * 4, process)
      << "the bus thread took " << busThread << " of " << process << " clock ticks";
}

}  // namespace
