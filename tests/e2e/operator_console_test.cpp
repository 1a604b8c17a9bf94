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

  // Types `serialNumber` and Enter at the prompt; false when the prompt never came.
  bool Answer(const char* serialNumber) {
    if (!terminal_.WaitForOutput(kSerialPrompt)) {
      return false;
    }
    terminal_.Type(std::string(serialNumber) + "\r");
    return true;
  }
  // Chooses the R7; true once its flash has begun.
  bool StartTheFlash() { return Answer("1234") && terminal_.WaitForOutput(kFlashOpen); }
  // Chooses no device; true once the final wait has begun.
  bool ReachTheFinalWait() { return Answer("9999") && terminal_.WaitForSettings(InTheKeyWait); }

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

// The serial number typed at the terminal, or piped in while the terminal stays the keyboard.
struct SerialNumberSource {
  const char* name;
  std::vector<std::string> command;
  std::string typedLine;  // what the terminal shows of the typed number
};

void PrintTo(const SerialNumberSource& source, std::ostream* out) {
  *out << source.name;
}

const SerialNumberSource kSerialNumberSources[] = {
    {"Typed", {QUORVIK_TOOL}, "1234\n"},
    {"Piped", {"sh", "-c", "echo 1234 | exec \"$0\"", QUORVIK_TOOL}, ""},
};

class KeysDuringTheFlash : public ::testing::TestWithParam<SerialNumberSource> {};

TEST_P(KeysDuringTheFlash, AreNotShownAndStillReachTheFinalWait) {
  const SerialNumberSource& source = GetParam();
  ToolAtATerminal tool(2, source.command);
  TerminalSession& terminal = tool.terminal();
  if (source.typedLine.empty()) {
    ASSERT_TRUE(terminal.WaitForOutput(kFlashOpen)) << terminal.Output();
  } else {
    ASSERT_TRUE(tool.StartTheFlash()) << terminal.Output();
  }
  // The space typed ahead ends the final wait; the letter and Enter after it change nothing.
  terminal.Type(" x\r");
  EXPECT_EQ(terminal.ExitCodeWithin(30s), 0);
  EXPECT_EQ(WithFlashTimeHidden(WithPlainLineEnds(terminal.Output())),
            Asked() + source.typedLine + kIdentityLines + kProgrammedTail);
  EXPECT_TRUE(tool.TerminalAsItWas());
}

INSTANTIATE_TEST_SUITE_P(SerialNumbers, KeysDuringTheFlash,
                         ::testing::ValuesIn(kSerialNumberSources),
                         [](const ::testing::TestParamInfo<SerialNumberSource>& info) {
                           return std::string(info.param.name);
                         });

// A run started in the background of a shell with job control: the keys and the terminal's
// settings are the foreground job's, so it runs to its final wait untouched, and stops there
// until it is brought to the foreground, as any job that wants the terminal does.
TEST(InTheBackground, ARunGoesOnToItsFinalWaitWithTheTerminalAsItWas) {
  ToolAtATerminal tool(1, {"sh", "-c", "set -m; echo 1234 | \"$0\" & wait", QUORVIK_TOOL});
  TerminalSession& terminal = tool.terminal();
  ASSERT_TRUE(terminal.WaitForOutput("Press space to exit\r\n")) << terminal.Output();
  EXPECT_EQ(WithFlashTimeHidden(WithPlainLineEnds(terminal.Output())),
            Asked() + kIdentityLines + kProgrammedTail);
  EXPECT_TRUE(tool.TerminalAsItWas());
}

enum class Moment { kFlash, kFinalWait };

struct SignalDuringARun {
  const char* name;
  Moment moment;
  const char* signalKey;  // typed to raise the signal; nullptr to send it from elsewhere
  int signal;
};

void PrintTo(const SignalDuringARun& run, std::ostream* out) {
  *out << run.name;
}

const SignalDuringARun kSignalsDuringARun[] = {
    {"FlashInterruptKey", Moment::kFlash, "\x03", SIGINT},
    {"FlashQuitKey", Moment::kFlash, "\x1c", SIGQUIT},
    {"FlashTerminated", Moment::kFlash, nullptr, SIGTERM},
    {"FlashHungUp", Moment::kFlash, nullptr, SIGHUP},
    // In the final wait the signal keys are ordinary keys: these signals come from elsewhere.
    {"FinalWaitTerminated", Moment::kFinalWait, nullptr, SIGTERM},
    {"FinalWaitHungUp", Moment::kFinalWait, nullptr, SIGHUP},
    {"FinalWaitInterrupted", Moment::kFinalWait, nullptr, SIGINT},
};

class SignalAtATerminal : public ::testing::TestWithParam<SignalDuringARun> {};

TEST_P(SignalAtATerminal, EndsTheToolAsTheSignalDoesWithTheTerminalAsItWas) {
  const SignalDuringARun& run = GetParam();
  ToolAtATerminal tool(600);
  TerminalSession& terminal = tool.terminal();
  ASSERT_TRUE(run.moment == Moment::kFlash ? tool.StartTheFlash() : tool.ReachTheFinalWait())
      << terminal.Output();
  if (run.signalKey != nullptr) {
    terminal.Type(run.signalKey);
  } else {
    terminal.SignalJob(run.signal);
  }
  EXPECT_EQ(terminal.ExitCodeWithin(30s), 128 + run.signal) << terminal.Output();
  EXPECT_TRUE(tool.TerminalAsItWas());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtATerminal, ::testing::ValuesIn(kSignalsDuringARun),
                         [](const ::testing::TestParamInfo<SignalDuringARun>& info) {
                           return std::string(info.param.name);
                         });

TEST(AtATerminalDuringTheFlash, TheSuspendKeyStopsTheToolWithTheTerminalAsItWasUntilItGoesOn) {
  ToolAtATerminal tool(600);
  TerminalSession& terminal = tool.terminal();
  ASSERT_TRUE(tool.StartTheFlash()) << terminal.Output();
  terminal.Type("\x1a");
  ASSERT_TRUE(terminal.WaitForJobStopped());
  EXPECT_TRUE(tool.TerminalAsItWas()) << "stopped with the terminal changed";

  terminal.SignalJob(SIGCONT);
  EXPECT_TRUE(terminal.WaitForSettings([](const termios& settings) {
    return (settings.c_lflag & (ECHO | ICANON)) == 0;
  })) << "keys are echoed again once it goes on";
  // The flash call that the stop interrupted goes on waiting for its answer.
  EXPECT_EQ(terminal.OutputWithin(300ms), "");
  terminal.Type("\x03");
  EXPECT_EQ(terminal.ExitCodeWithin(30s), 128 + SIGINT);
  EXPECT_TRUE(tool.TerminalAsItWas());
}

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

// Suspended in the middle of the flash, and again once it goes on, the run ends as if it never
// stopped: the waits the stops interrupt are taken up again.
TEST(AtATerminalDuringTheFlash, ASuspendedRunGoesOnToTheEndOnceContinued) {
  ToolAtATerminal tool(3);
  TerminalSession& terminal = tool.terminal();
  ASSERT_TRUE(tool.StartTheFlash()) << terminal.Output();
  for (int stop = 0; stop < 2; ++stop) {
    terminal.Type("\x1a");
    ASSERT_TRUE(terminal.WaitForJobStopped()) << terminal.Output();
    terminal.SignalJob(SIGCONT);
    ASSERT_TRUE(terminal.WaitForSettings(
        [](const termios& settings) { return (settings.c_lflag & (ECHO | ICANON)) == 0; }));
  }
  ASSERT_TRUE(terminal.WaitForOutput("Press space to exit\r\n")) << terminal.Output();
  terminal.Type(" ");
  EXPECT_EQ(terminal.ExitCodeWithin(30s), 0);
  EXPECT_EQ(WithFlashTimeHidden(WithPlainLineEnds(terminal.Output())),
            Asked() + "1234\n" + kIdentityLines + kProgrammedTail);
}

}  // namespace
