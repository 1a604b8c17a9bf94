// Built tools that carry a code stream spoilt in one way each (odd_code_streams.py), run with a
// server in reach: each ends with its message and exit code before the server is started.
#include <gtest/gtest.h>

#include "tests/e2e/simulator_log.h"
#include "tests/e2e/small_fleet_transcript.h"
#include "tests/e2e/test_fleet.h"
#include "tests/e2e/tool_run.h"

namespace {

// Runs tools whose carried code is unusable and checks how each run ends. A row of kImageEndings
// pairs one tool with the message and exit code expected of it, and the parameterized test turns
// every row into a test of its own.
struct ImageEnding {
  const char* name;
  std::string tool;
  const char* message;
  int exitCode;
};

// The two literals join at compile time and kind is appended at run time, so Carrying("checksum")
// ends in /quorvik_carrying_checksum.
std::string Carrying(const char* kind) {
  return std::string(QUORVIK_ODD_TOOLS "/quorvik_carrying_") + kind;
}

const ImageEnding kImageEndings[] = {
    {"NoResource", QUORVIK_WITHOUT_IMAGE, "CODE RESOURCE NOT FOUND", 1},
    {"ResourceOf1023Bytes", Carrying("too-small"), "CODE RESOURCE TOO SMALL", 1},
    {"StreamNoShorterThanItsBlock", Carrying("not-inflating"), "CODE DECOMPRESSION DIDN'T!!!", 1},
    {"DamagedStream", Carrying("damaged"), "CODE DECOMPRESSION FAILED", 1},
    {"ChecksumFailure", Carrying("checksum"), "CODE BLOCK CRC CHECK FAILED", 1},
    {"HeaderVersionX", Carrying("header-x"), "UNKNOWN CODE HEADER X VERSION", 128},
    {"HeaderVersionY", Carrying("header-y"), "UNKNOWN CODE HEADER Y VERSION", 129},
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name instead of the
// struct's bytes.
void PrintTo(const ImageEnding& ending, std::ostream* out) {
  *out << ending.name;
}

class ImageEndingTest : public ::testing::TestWithParam<ImageEnding> {};

TEST_P(ImageEndingTest, EndsWithItsMessageBeforeTheServerIsStarted) {
  const ImageEnding& ending = GetParam();
  const TestFolder folder;
  const LoggedSimulator simulator(folder.Path());
  const ProcessResult run = RunToolUnderSim(ending.tool, WriteFleet(folder, SmallFleet()),
                                            folder / "state", "1234\n", simulator.Executable());
  // The whole output is compared, so a prompt or device list printed before the ending would fail
  // here.
  EXPECT_EQ(run.output, kBannerLine + Ended(ending.message));
  EXPECT_EQ(run.exitCode, ending.exitCode);
  EXPECT_EQ(simulator.Pid(), -1) << "the server was started";
}

INSTANTIATE_TEST_SUITE_P(EveryImageEnding, ImageEndingTest, ::testing::ValuesIn(kImageEndings),
                         [](const ::testing::TestParamInfo<ImageEnding>& info) {
                           // Becomes part of the test's name, so it must be unique and hold only
                           // letters, digits or underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
