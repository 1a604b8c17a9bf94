#include "tests/e2e/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kHangLimit = 30s;

// What a shell does for a foreground job: a process group of its own that the terminal sends
// its signal keys to.
[[noreturn]] void BecomeForegroundJob(char** arguments) {
  setpgid(0, 0);
  // Still a background group until the terminal is taken over, which would stop it.
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(STDIN_FILENO, getpid());
  signal(SIGTTOU, SIG_DFL);
  // A job that a test ends with SIGQUIT leaves no core file behind.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  execvp(arguments[0], arguments);
  _exit(127);
}

// The session's leader: opens the terminal, which so becomes the session's, starts the job,
// tells its number through `jobPipe`, and ends as the job ends.
[[noreturn]] void LeadSession(const char* terminalName, char** arguments, int jobPipe) {
  setsid();
  const int end = open(terminalName, O_RDWR);
  if (end < 0 || dup2(end, STDIN_FILENO) < 0 || dup2(end, STDOUT_FILENO) < 0 ||
      dup2(end, STDERR_FILENO) < 0) {
    _exit(127);
  }
  if (end > STDERR_FILENO) {
    close(end);
  }
  const pid_t job = fork();
  if (job == 0) {
    BecomeForegroundJob(arguments);
  }
  if (job < 0) {
    _exit(127);
  }
  setpgid(job, job);
  if (write(jobPipe, &job, sizeof job) != sizeof job) {
    _exit(127);
  }
  int status = 0;
  while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

TerminalSession::TerminalSession(const std::vector<std::string>& argv) {
  std::vector<char*> arguments;
  for (const std::string& argument : argv) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  // Only the command's session opens the terminal's other end, so that it can never become the
  // test's own controlling terminal.
  terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  commandEnd_ = ptsname(terminal_);
  int jobPipe[2];
  if (pipe2(jobPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("no pipe");
  }
  leader_ = fork();
  if (leader_ < 0) {
    throw std::runtime_error("no process for the terminal");
  }
  if (leader_ == 0) {
    LeadSession(commandEnd_.c_str(), arguments.data(), jobPipe[1]);
  }
  close(jobPipe[1]);
  if (read(jobPipe[0], &job_, sizeof job_) != sizeof job_) {
    job_ = -1;
  }
  close(jobPipe[0]);
}

TerminalSession::~TerminalSession() {
  if (!ExitCodeWithin(0ms) && job_ > 0) {
    SignalJob(SIGTERM);
    SignalJob(SIGCONT);  // a stopped job takes its SIGTERM only once it runs
    if (!ExitCodeWithin(10s)) {
      SignalJob(SIGKILL);
    }
  }
  if (!ExitCodeWithin(10s)) {
    kill(leader_, SIGKILL);
    waitpid(leader_, nullptr, 0);
  }
  close(terminal_);
}

bool TerminalSession::ReadFor(std::chrono::milliseconds wait) {
  pollfd ready{terminal_, POLLIN, 0};
  // A wait that has already run out must not become poll's wait without end.
  if (poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 0))) <= 0) {
    return false;
  }
  char chunk[1024];
  const ssize_t got = read(terminal_, chunk, sizeof chunk);
  if (got <= 0) {
    return false;
  }
  output_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

bool TerminalSession::WaitForOutput(const std::string& text) {
  const auto limit = Clock::now() + kHangLimit;
  while (output_.find(text) == std::string::npos) {
    if (Clock::now() > limit) {
      return false;
    }
    ReadFor(20ms);
  }
  return true;
}

bool TerminalSession::WaitForSettings(const std::function<bool(const termios&)>& wanted) {
  const auto limit = Clock::now() + kHangLimit;
  for (termios settings{}; tcgetattr(terminal_, &settings) == 0; ReadFor(20ms)) {
    if (wanted(settings)) {
      return true;
    }
    if (Clock::now() > limit) {
      return false;
    }
  }
  return false;
}

bool TerminalSession::WaitForKeyByKey() {
  return WaitForSettings(
      [](const termios& settings) { return (settings.c_lflag & (ECHO | ICANON)) == 0; });
}

bool TerminalSession::WaitForJobStopped() {
  const auto limit = Clock::now() + kHangLimit;
  const std::string statusFile = "/proc/" + std::to_string(job_) + "/stat";
  for (;;) {
    // The state follows the name in parentheses, which may itself hold blanks.
    std::string status;
    std::getline(std::ifstream(statusFile), status);
    const std::size_t nameEnd = status.rfind(')');
    if (nameEnd != std::string::npos && status.compare(nameEnd, 3, ") T") == 0) {
      return true;
    }
    if (Clock::now() > limit || ExitCodeWithin(0ms)) {
      return false;
    }
    ReadFor(20ms);
  }
}

std::string TerminalSession::OutputWithin(std::chrono::milliseconds quiet) {
  const std::size_t before = output_.size();
  for (const auto until = Clock::now() + quiet; Clock::now() < until;) {
    ReadFor(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
  }
  return output_.substr(before);
}

void TerminalSession::Type(const std::string& keys) {
  if (write(terminal_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("the terminal took no keys");
  }
}

void TerminalSession::SignalJob(int signal) const {
  if (job_ > 0) {
    kill(-job_, signal);
  }
}

std::optional<int> TerminalSession::ExitCodeWithin(std::chrono::milliseconds limit) {
  for (const auto until = Clock::now() + limit; !exitCode_;) {
    int status = 0;
    if (waitpid(leader_, &status, WNOHANG) == leader_) {
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      while (ReadFor(0ms)) {
      }
    } else if (Clock::now() >= until) {
      break;
    } else {
      ReadFor(20ms);
    }
  }
  return exitCode_;
}

termios TerminalSession::Settings() const {
  termios settings{};
  if (tcgetattr(terminal_, &settings) != 0) {
    throw std::runtime_error("the terminal has no settings");
  }
  return settings;
}

std::string WithPlainLineEnds(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') {
      plain += text[i];
    }
  }
  return plain;
}

bool SameTerminalSettings(const termios& one, const termios& other) {
  return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag &&
         one.c_cflag == other.c_cflag && one.c_lflag == other.c_lflag &&
         std::memcmp(one.c_cc, other.c_cc, sizeof one.c_cc) == 0;
}
