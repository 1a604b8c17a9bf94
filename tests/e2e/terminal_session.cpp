#include "tests/e2e/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kHangLimit = 30s;

}  // namespace

TerminalSession::TerminalSession(const std::vector<std::string>& argv) {
  std::vector<char*> arguments;
  for (const std::string& argument : argv) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  // Only the command opens the terminal's other end, so that it can never become the test's own
  // controlling terminal.
  terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const std::string commandEnd = ptsname(terminal_);
  child_ = fork();
  if (child_ < 0) {
    throw std::runtime_error("no process for the terminal");
  }
  if (child_ == 0) {
    setsid();
    const int end = open(commandEnd.c_str(), O_RDWR);
    if (end < 0 || dup2(end, STDIN_FILENO) < 0 || dup2(end, STDOUT_FILENO) < 0 ||
        dup2(end, STDERR_FILENO) < 0) {
      _exit(127);
    }
    if (end > STDERR_FILENO) {
      close(end);
    }
    execvp(arguments[0], arguments.data());
    _exit(127);
  }
}

TerminalSession::~TerminalSession() {
  if (!ExitCodeWithin(0ms)) {
    kill(child_, SIGTERM);
    if (!ExitCodeWithin(10s)) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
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

bool TerminalSession::WaitForKeyByKey() {
  const auto limit = Clock::now() + kHangLimit;
  for (termios settings{}; tcgetattr(terminal_, &settings) == 0; ReadFor(20ms)) {
    if ((settings.c_lflag & (ECHO | ICANON)) == 0) {
      return true;
    }
    if (Clock::now() > limit) {
      return false;
    }
  }
  return false;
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

std::optional<int> TerminalSession::ExitCodeWithin(std::chrono::milliseconds limit) {
  for (const auto until = Clock::now() + limit; !exitCode_;) {
    int status = 0;
    if (waitpid(child_, &status, WNOHANG) == child_) {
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

std::string WithPlainLineEnds(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') {
      plain += text[i];
    }
  }
  return plain;
}
