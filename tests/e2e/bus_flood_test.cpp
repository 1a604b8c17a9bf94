// Anyone on a system bus may address signals to the tool's connection: its unique name is
// public. A run takes in nothing but its replies, and lets the rest go as it comes, with the
// descriptors it carries, so that no flood ends or swells it.
#include <gtest/gtest.h>
#include <sys/eventfd.h>

#include <sdbus-c++/sdbus-c++.h>

#include "tests/e2e/process_figures.h"
#include "tests/e2e/sim_bus.h"
#include "tests/e2e/small_fleet_transcript.h"
#include "tests/e2e/test_fleet.h"
#include "tests/e2e/tool_run.h"

namespace {

constexpr const char* kBusDriver = "org.freedesktop.DBus";

// The unique name of the connection that the process `pid` holds.
std::string ConnectionOf(sdbus::IConnection& connection, pid_t pid) {
  const auto driver = sdbus::createProxy(connection, kBusDriver, "/org/freedesktop/DBus");
  std::vector<std::string> names;
  driver->callMethod("ListNames").onInterface(kBusDriver).storeResultsTo(names);
  for (const std::string& name : names) {
    std::uint32_t owner = 0;
    if (name.front() == ':') {
      driver->callMethod("GetConnectionUnixProcessID")
          .onInterface(kBusDriver)
          .withArguments(name)
          .storeResultsTo(owner);
    }
    if (owner == static_cast<std::uint32_t>(pid)) {
      return name;
    }
  }
  return {};
}

TEST(SignalsToTheTool, NeitherEndNorSwellTheRun) {
  const TestFolder folder;
  nlohmann::json fleet = SmallFleet();
  fleet["devices"][0]["flashSeconds"] = 6;
  const SimBus bus(WriteFleet(folder, fleet), folder / "state");
  RunningProcess tool({QUORVIK_TOOL}, {.ownSession = true});
  tool.Write("1234\n");
  ASSERT_TRUE(tool.WaitForOutput(kFlashOpen));
  const ProcessFigures before = FiguresOf(tool.Pid());

  const auto connection = sdbus::createSystemBusConnection();
  const std::string target = ConnectionOf(*connection, tool.Pid());
  ASSERT_FALSE(target.empty()) << "the tool holds no connection";
  const auto sender = sdbus::createObject(*connection, "/io/quorvik/Flood");
  const sdbus::UnixFd carried(eventfd(0, EFD_CLOEXEC), sdbus::adopt_fd);
  ASSERT_TRUE(carried.isValid());
  // More descriptors than a process may hold, and more messages than it could keep.
  for (int i = 0; i < 3000; ++i) {
    sdbus::Signal signal = sender->createSignal("io.quorvik.Flood", "Descriptor");
    signal.setDestination(target);
    signal << carried;
    signal.send();
  }
  for (int i = 0; i < 50000; ++i) {
    sdbus::Signal signal = sender->createSignal("io.quorvik.Flood", "Empty");
    signal.setDestination(target);
    signal.send();
  }
  // Answered only once the bus has read every signal before it.
  EXPECT_EQ(ConnectionOf(*connection, tool.Pid()), target);
  const ProcessFigures during = FiguresOf(tool.Pid());

  const ProcessResult run = tool.Finish();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("\nPROGRAMMING SUCCESSFUL\n"), std::string::npos) << run.output;
  // Besides a few of the bus's own, the journal's socket: the tool opens it for the flash's entry
  // just after the line the figures before were taken at.
  EXPECT_LE(during.descriptors, before.descriptors + 3);
  EXPECT_LT(during.virtualBytes, before.virtualBytes + (32u << 20));
}

}  // namespace
