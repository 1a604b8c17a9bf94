#include "tests/e2e/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace {

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;  // the child stopped reading: what it read is what it gets
    }
    done += static_cast<std::size_t>(written);
  }
}

int ExitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

RunningProcess::RunningProcess(const std::vector<std::string>& argv) {
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("no pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  std::vector<char*> arguments;
  for (const std::string& argument : argv) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  const int failed =
      posix_spawnp(&pid_, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  input_ = input[1];
  output_ = output[0];
  if (failed != 0) {
    close(input_);
    close(output_);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  // A child that stops reading must not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
}

RunningProcess::~RunningProcess() {
  if (pid_ > 0) {
    Finish();
  }
}

std::string RunningProcess::ReadLine() {
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    char chunk[4096];
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return std::exchange(pending_, {});
    }
    pending_.append(chunk, static_cast<std::size_t>(got));
  }
}

void RunningProcess::Write(const std::string& text) const {
  WriteAll(input_, text);
}

void RunningProcess::Signal(int signal) const {
  kill(pid_, signal);
}

ProcessResult RunningProcess::Finish() {
  if (input_ >= 0) {
    close(input_);
    input_ = -1;
  }
  std::string output = std::exchange(pending_, {});
  char chunk[4096];
  for (ssize_t got; (got = read(output_, chunk, sizeof chunk)) != 0;) {
    if (got < 0 && errno != EINTR) {
      break;
    }
    if (got > 0) {
      output.append(chunk, static_cast<std::size_t>(got));
    }
  }
  close(output_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return {ExitCodeOf(status), output};
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input) {
  RunningProcess process(argv);
  process.Write(input);
  return process.Finish();
}
