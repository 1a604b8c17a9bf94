// The built tool as an operator meets it: at a terminal, and with its log going to a file.
#include <gtest/gtest.h>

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
