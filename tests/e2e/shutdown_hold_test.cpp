// On a bus without the login manager (a test bus, a machine without systemd), flashes go on
// without holding off shutdown, and the simulator says so once, not for every flash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/simulator_fixture.h"

using namespace quorvik;

namespace {

constexpr const char* kNoLock = "shutdown and sleep are not held off during flashes";

using ShutdownHoldTest = SimulatorTest;

TEST_F(ShutdownHoldTest, WithoutTheLoginManagerFlashesGoOnAndTheSimulatorSaysSoOnce) {
  Start(SmallFleet());
  ICodeProgrammingInterface* programming = HoldBenchR7Group();
  ASSERT_NE(programming, nullptr);
  const std::vector<std::uint8_t> block = MakeCodeBlock(8192, {1, 7, 3});

  for (int flash = 0; flash < 3; ++flash) {
    ASSERT_EQ(ProgramFlash(programming, block).status, 0) << "flash " << flash;
  }
  ASSERT_TRUE(Simulator().WaitForLog(kNoLock));
  EXPECT_EQ(Simulator().TimesLogged(kNoLock), 1u) << Simulator().Log();
  EXPECT_NE(Simulator().Log().find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos)
      << "the log names why there is no lock";
}

}  // namespace
