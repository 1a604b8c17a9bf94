// A device is written only while a lock of the login manager holds off the machine's shutdown.
// On a bus without the login manager (a test bus, a machine without systemd) there is no lock to
// have: each flash is written, and each one is logged with its group as written without a lock.
// Where the login manager gives no lock (its table of locks full), the flash is refused with
// status 0x0205 and nothing written, and logged with its group and the login manager's reason.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/processes.h"
#include "tests/e2e/simulator_fixture.h"
#include "tests/e2e/stand_in_login_manager.h"

using namespace quorvik;

namespace {

using namespace std::chrono_literals;

constexpr const char* kWithoutLock =
    ": writing without a shutdown lock (org.freedesktop.DBus.Error.ServiceUnknown: ";
constexpr const char* kRefusedForNoLock =
    ": flash refused, no shutdown lock (org.freedesktop.DBus.Error.LimitsExceeded: Maximum number "
    "of inhibitors (0) reached, refusing further inhibitors.)";

// The lines of `log` that hold `text`.
std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(log);
  for (std::string line; std::getline(stream, line);) {
    if (line.find(text) != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

// Each names the device and the group its client holds.
void ExpectEachNamesItsGroup(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("<4>vorlane-sim: device 0 (serial 1234), group ", 0), 0u) << line;
  }
}

using ShutdownHoldTest = SimulatorTest;

TEST_F(ShutdownHoldTest, WithoutTheLoginManagerEachFlashIsWrittenAndLoggedWithItsGroup) {
  Start(SmallFleet());
  ICodeProgrammingInterface* programming = HoldBenchR7Group();
  ASSERT_NE(programming, nullptr);
  const std::vector<std::uint8_t> block = MakeCodeBlock(8192, {1, 7, 3});

  constexpr std::size_t kFlashes = 12;  // more than a rate limit's burst of 10
  for (std::size_t flash = 0; flash < kFlashes; ++flash) {
    ASSERT_EQ(ProgramFlash(programming, block).status, 0) << "flash " << flash;
  }
  ASSERT_TRUE(Simulator().WaitForLog(kWithoutLock, kFlashes));
  const std::vector<std::string> lines = LinesWith(Simulator().Log(), kWithoutLock);
  EXPECT_EQ(lines.size(), kFlashes) << Simulator().Log();
  ExpectEachNamesItsGroup(lines);
}

// The simulator served by hand on a bus of its own, where the test may hold the login manager's
// name, with a login manager whose table of locks is full.
TEST(ShutdownHold, AFullTableOfLocksRefusesEachFlashAndWritesNothing) {
  const TestFolder folder;
  RunningProcess bus({"dbus-run-session", "--", "sh", "-c",
                      "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null"});
  const std::string address = bus.ReadLine();
  const StandInLoginManager loginManager(address, {.tableSize = 0});
  const std::filesystem::path log = folder / "vorlane-sim.log";
  RunningProcess server({"sh", "-c", "exec \"$0\" \"$@\" 2>>'" + log.string() + "'", VORLANE_SIM,
                         "--bus", address, "--fleet", WriteFleet(folder, SmallFleet()).string(),
                         "--state", (folder / "state").string()});
  const auto serving = [&log] {
    for (auto waited = 0ms; waited < 10s; waited += 20ms) {
      const std::vector<std::uint8_t> bytes = ReadBytes(log);
      if (std::string(bytes.begin(), bytes.end()).find("serving") != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  ASSERT_TRUE(serving());

  const ProcessResult flashes =
      RunProcess({"env", "DBUS_SYSTEM_BUS_ADDRESS=" + address, SIM_CLIENT, "flash", "1", "16", "1",
                  "0x12345678", "5", "7", "8192", "2"});
  EXPECT_EQ(flashes.output, "held 0\nflashed 0x00000000 517\nflashed 0x00000000 517\n")
      << "status 0x0205 twice: the device is not left busy by its refused flash";
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Finish().exitCode, 0);

  EXPECT_FALSE(std::filesystem::exists(folder / "state" / "device-R7-1234.block"));
  const std::vector<std::uint8_t> bytes = ReadBytes(log);
  const std::vector<std::string> lines =
      LinesWith(std::string(bytes.begin(), bytes.end()), kRefusedForNoLock);
  EXPECT_EQ(lines.size(), 2u) << std::string(bytes.begin(), bytes.end());
  ExpectEachNamesItsGroup(lines);
}

}  // namespace
