// The final key wait against a real pseudo-terminal and against no terminal at all.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Nothing here measures speed; the limits only stop a broken wait from hanging the suite.
constexpr auto kHangLimit = 20s;

// Runs the KEY_WAIT_PROBE program and checks how its last key wait ends. ProbeInTerminal starts
// the probe on a new pseudo-terminal and holds the master side, so a test types keys and reads
// output as a person at the terminal would. What is read gathers in output_, which the text
// searches share, and the exit code is kept once the probe has been reaped. A last test forks the
// probe by hand, with no terminal to wait at.
class ProbeInTerminal {
 public:
  explicit ProbeInTerminal(std::initializer_list<const char*> arguments) {
    std::vector<char*> argv{const_cast<char*>(KEY_WAIT_PROBE)};
    for (const char* argument : arguments) {
      argv.push_back(const_cast<char*>(argument));
    }
    // execv needs a null pointer to end the list. The child gets the slave side as its standard
    // streams and controlling terminal.
    argv.push_back(nullptr);
    child_ = forkpty(&master_, slaveName_, nullptr, nullptr);
    if (child_ == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~ProbeInTerminal() {
    // A probe already reaped must not be killed here: its process number may belong to another
    // process by then.
    if (child_ > 0 && !exitCode_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    close(master_);
  }

  // Reads what the probe writes until `text` has appeared, or the limit passes.
  bool WaitForOutput(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (output_.find(text) == std::string::npos) {
      // A quiet spell is no failure: a false from ReadSome leads to another try until the deadline
      // has passed.
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(100)) {
        if (std::chrono::steady_clock::now() > deadline) {
          return false;
        }
      }
    }
    return true;
  }

  // Whatever arrives within `quiet`.
  std::string OutputWithin(std::chrono::milliseconds quiet) {
    const std::size_t before = output_.size();
    const auto until = std::chrono::steady_clock::now() + quiet;
    while (std::chrono::steady_clock::now() < until) {
      ReadSome(20);
    }
    return output_.substr(before);
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  std::optional<int> ExitCodeWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exitCode_) {
      int status = 0;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        // A death by signal is moved above the exit codes, which end at 255: signal 9 becomes 1009
        // and can match no expected code.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        break;
      }
      // Reading goes on while waiting, so the probe does not block on a full terminal buffer.
      ReadSome(20);
    }
    return exitCode_;
  }

  termios TerminalSettings() const {
    termios settings{};
    // The slave is opened by name, which still works after the probe has ended because master_ is
    // open. O_NOCTTY keeps it from becoming the test's own controlling terminal.
    const int slave = open(slaveName_, O_RDWR | O_NOCTTY);
    tcgetattr(slave, &settings);
    close(slave);
    return settings;
  }

  const std::string& Output() const { return output_; }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0) {
      return false;
    }
    char chunk[256];
    const ssize_t got = read(master_, chunk, sizeof chunk);
    // Covers the end too: on Linux, reading the master fails once no process holds the slave.
    if (got <= 0) {
      return false;
    }
    output_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int master_ = -1;
  pid_t child_ = -1;
  char slaveName_[256] = {};
  std::string output_;
  std::optional<int> exitCode_;
};

bool EchoesOrEdits(const termios& settings) {
  return (settings.c_lflag & (ECHO | ICANON | ISIG)) != 0;
}

TEST(KeyWaitInATerminal, OnlyTheSpaceBarEndsItAndNothingIsEchoed) {
  ProbeInTerminal probe({"0", "PROGRAMMING SUCCESSFUL"});
  ASSERT_TRUE(probe.WaitForOutput("PROGRAMMING SUCCESSFUL\r\nPress space to exit\r\n"));
  probe.OutputWithin(200ms);
  EXPECT_FALSE(EchoesOrEdits(probe.TerminalSettings())) << "echo or line editing on in the wait";

  // Enter, Escape, a letter, an arrow key that arrives as three bytes, and Ctrl+C, which is a
  // plain byte while ISIG is off.
  const std::string ignoredKeys[] = {"\r", "\x1b", "q", "\x1b[A", "\x03"};
  for (const std::string& keys : ignoredKeys) {
    probe.Type(keys);
    EXPECT_EQ(probe.OutputWithin(150ms), "") << "a key wrote something";
    // The optional is tested, not its number, so an exit with code 0 counts as ended.
    EXPECT_FALSE(probe.ExitCodeWithin(50ms)) << "a key other than space ended the wait";
  }

  probe.Type(" ");
  EXPECT_EQ(probe.ExitCodeWithin(kHangLimit), 0);
  EXPECT_TRUE(EchoesOrEdits(probe.TerminalSettings())) << "terminal settings not restored";
}

TEST(KeyWaitInATerminal, ASpaceTypedBeforeTheWaitEndsItAtOnce) {
  ProbeInTerminal probe({"1", "CODE FLASH PROGRAM FAILED", "600"});
  ASSERT_TRUE(probe.WaitForOutput("ready\r\n"));
  // The space lies in the terminal's input queue until the wait reads it. A wait that flushed its
  // input on starting would lose it and run into the limit.
  probe.Type(" ");
  EXPECT_EQ(probe.ExitCodeWithin(kHangLimit), 1);
  EXPECT_NE(probe.Output().find("CODE FLASH PROGRAM FAILED\r\nPress space to exit\r\n"),
            std::string::npos);
}

TEST(KeyWaitInATerminal, AnExceptionThatEscapesTheRunEndsItWithItsMessage) {
  ProbeInTerminal probe({"escape"});
  ASSERT_TRUE(probe.WaitForOutput("OUT OF MEMORY\r\nPress space to exit\r\n"));
  probe.Type(" ");
  EXPECT_EQ(probe.ExitCodeWithin(kHangLimit), 1);
  EXPECT_TRUE(EchoesOrEdits(probe.TerminalSettings())) << "terminal settings not restored";
}

TEST(KeyWaitWithoutATerminal, EndsAtOnceWithTheGivenCode) {
  const pid_t child = fork();
  if (child == 0) {
    // A new session has no controlling terminal, so the probe cannot reach the one the tests run
    // in through /dev/tty.
    setsid();
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, 0);
    dup2(nothing, 1);
    execl(KEY_WAIT_PROBE, KEY_WAIT_PROBE, "129", "UNKNOWN CODE HEADER Y VERSION", nullptr);
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) != child) {
    if (std::chrono::steady_clock::now() > deadline) {
      // Killed and reaped before FAIL leaves the test, so no child stays behind.
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "the wait did not end without a terminal";
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 129);
}

}  // namespace
