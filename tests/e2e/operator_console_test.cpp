// The built tool as an operator meets it: at a terminal, and with its log going to a file.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/sim_bus.h"
#include "tests/e2e/small_fleet_transcript.h"
#include "tests/e2e/terminal_session.h"
#include "tests/e2e/test_fleet.h"
#include "tests/e2e/tool_run.h"

namespace {

using namespace std::chrono_literals;

struct TerminalRun {
  const char* name;
  std::string typed;
  std::string afterTheNumber;
  int exitCode;
};

const TerminalRun kTerminalRuns[] = {
    {"Programs", "1234", kIdentityLines + kProgrammedTail, 0},
    {"ChoosesNoDevice", "9999", Ended("THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND"), 1},
};

void PrintTo(const TerminalRun& run, std::ostream* out) {
  *out << run.name;
}

class AtATerminal : public ::testing::TestWithParam<TerminalRun> {};

TEST_P(AtATerminal, PromptsEchoesTheNumberAndEndsOnlyOnTheSpaceBar) {
  const TerminalRun& run = GetParam();
  const TestFolder folder;
  std::vector<std::string> command =
      SimRunCommand(WriteFleet(folder, SmallFleet()), folder / "state");
  command.push_back(QUORVIK_TOOL);
  TerminalSession terminal(command);

  ASSERT_TRUE(terminal.WaitForOutput(kSerialPrompt)) << terminal.Output();
  EXPECT_TRUE(terminal.Output().ends_with(kSerialPrompt) && terminal.OutputWithin(200ms).empty())
      << "went on before a number was typed:\n"
      << terminal.Output();
  terminal.Type(run.typed + "\r");
  ASSERT_TRUE(terminal.WaitForOutput("Press space to exit\r\n")) << terminal.Output();
  ASSERT_TRUE(terminal.WaitForKeyByKey());

  // Enter, a letter, Escape, a cursor key and the interrupt key.
  for (const std::string keys : {"\r", "q", "\x1b", "\x1b[A", "\x03"}) {
    terminal.Type(keys);
    EXPECT_EQ(terminal.OutputWithin(100ms), "") << "a key other than space wrote something";
    EXPECT_FALSE(terminal.ExitCodeWithin(50ms)) << "a key other than space ended the run";
  }
  terminal.Type(" ");
  EXPECT_EQ(terminal.ExitCodeWithin(30s), run.exitCode);
  EXPECT_EQ(WithFlashTimeHidden(WithPlainLineEnds(terminal.Output())),
            Asked() + run.typed + "\n" + run.afterTheNumber);
}

INSTANTIATE_TEST_SUITE_P(Runs, AtATerminal, ::testing::ValuesIn(kTerminalRuns),
                         [](const ::testing::TestParamInfo<TerminalRun>& info) {
                           return std::string(info.param.name);
                         });

// In the final wait keys come one by one, unechoed, and no key makes a signal.
bool InTheKeyWait(const termios& settings) {
  return (settings.c_lflag & (ECHO | ICANON | ISIG)) == 0;
}

// The tool itself at a terminal, on a private bus with the simulator serving SmallFleet(), its
// R7's flash taking `flashSeconds`.
class ToolAtATerminal {
 public:
  explicit ToolAtATerminal(int flashSeconds,
                           const std::vector<std::string>& command = {QUORVIK_TOOL})
      : bus_(FleetWithFlashTime(flashSeconds), folder_ / "state"),
        terminal_(command),
        before_(terminal_.Settings()) {}

  TerminalSession& terminal() { return terminal_; }
  // Whether the terminal is as it was before the tool started.
  bool TerminalAsItWas() const { return SameTerminalSettings(terminal_.Settings(), before_); }

 private:
  std::filesystem::path FleetWithFlashTime(int flashSeconds) {
    nlohmann::json fleet = SmallFleet();
    fleet["devices"][0]["flashSeconds"] = flashSeconds;
    return WriteFleet(folder_, fleet);
  }

  const TestFolder folder_;
  const SimBus bus_;
  TerminalSession terminal_;
  const termios before_;
};

// Started with standard streams closed, the tool reads and writes /dev/null in their place,
// never a descriptor that something else opened there.
struct ClosedStreams {
  const char* name;
  const char* redirections;
  std::vector<int> closed;
};

void PrintTo(const ClosedStreams& streams, std::ostream* out) {
  *out << streams.name;
}

const ClosedStreams kClosedStreams[] = {
    {"Input", "0<&-", {0}},
    {"Output", "1>&-", {1}},
    {"AllThree", "0<&- 1>&- 2>&-", {0, 1, 2}},
};

class StartedWithClosedStreams : public ::testing::TestWithParam<ClosedStreams> {};

TEST_P(StartedWithClosedStreams, HasThemOpenOnTheNullDevice) {
  const ClosedStreams& streams = GetParam();
  ToolAtATerminal tool(
      0, {"sh", "-c", std::string("exec \"$0\" ") + streams.redirections, QUORVIK_TOOL});
  TerminalSession& terminal = tool.terminal();
  // Without standard input the run ends at once; with it, at the number no device has.
  terminal.Type("9999\r");
  ASSERT_TRUE(terminal.WaitForSettings(InTheKeyWait)) << terminal.Output();
  const std::filesystem::path descriptors = "/proc/" + std::to_string(terminal.Job()) + "/fd";
  for (int fd = 0; fd <= 2; ++fd) {
    const bool closed =
        std::find(streams.closed.begin(), streams.closed.end(), fd) != streams.closed.end();
    std::error_code notOpen;  // leaves the path empty
    EXPECT_EQ(std::filesystem::read_symlink(descriptors / std::to_string(fd), notOpen).string(),
              closed ? "/dev/null" : terminal.TerminalName())
        << "descriptor " << fd;
  }
  terminal.Type(" ");
  EXPECT_EQ(terminal.ExitCodeWithin(30s), 1);
}

INSTANTIATE_TEST_SUITE_P(Streams, StartedWithClosedStreams, ::testing::ValuesIn(kClosedStreams),
                         [](const ::testing::TestParamInfo<ClosedStreams>& info) {
                           return std::string(info.param.name);
                         });

TEST(LogInAFile, HoldsTheWholeRunWithItsLastTwoLines) {
  const TestFolder folder;
  const std::filesystem::path log = folder / "run.log";
  std::vector<std::string> command =
      SimRunCommand(WriteFleet(folder, SmallFleet()), folder / "state");
  command.insert(command.end(),
                 {"sh", "-c", "exec setsid -w \"$0\" >\"$1\"", QUORVIK_TOOL, log.string()});
  const ProcessResult run = RunProcess(command, "1234\n");
  EXPECT_EQ(run.exitCode, 0);
  std::ostringstream written;
  written << std::ifstream(log).rdbuf();
  EXPECT_EQ(WithFlashTimeHidden(written.str()), Asked() + kIdentityLines + kProgrammedTail);
}

}  // namespace
