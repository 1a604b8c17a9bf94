/*
 * Starts a child program with two pipes as its standard input and output and lets the caller talk
 * to it. Output is read through ReadMore, which appends to the one buffer pending_: ReadLine takes
 * lines out of it, while WaitForOutput and HasWritten only search it, so what they found is still
 * there for ReadLine or Finish. Finish closes the input, drains the output and then reaps the
 * child; the destructor does this for a process not yet finished.
 */
#include "tests/e2e/processes.h"

#include <fcntl.h>
#include <poll.h>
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

RunningProcess::RunningProcess(const std::vector<std::string>& argv,
                               const ProcessOptions& options) {
  int input[2];
  int output[2];
  // Close-on-exec keeps the child from inheriting these four descriptors; it gets only the copies
  // made by adddup2, which do not carry the flag. A child holding the write end of its own input
  // would never see that input end.
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("no pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  if (!options.workingFolder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (options.ownSession) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  }
  std::vector<char*> arguments;
  for (const std::string& argument : argv) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  const int failed =
      posix_spawnp(&pid_, arguments[0], &actions, &attributes, arguments.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  // The parent must drop its copy of the write end, or reading output_ would never report the end
  // of the output.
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

bool RunningProcess::ReadMore() {
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    pending_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
}

std::string RunningProcess::ReadLine() {
  std::size_t end;
  // Text without a line end is handed out once the output is over: "ab\ncd" gives "ab", then "cd",
  // then an empty string.
  while ((end = pending_.find('\n')) == std::string::npos) {
    if (!ReadMore()) {
      return std::exchange(pending_, {});
    }
  }
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return line;
}

bool RunningProcess::WaitForOutput(const std::string& text) {
  while (pending_.find(text) == std::string::npos) {
    if (!ReadMore()) {
      return false;
    }
  }
  return true;
}

bool RunningProcess::HasWritten(const std::string& text) {
  pollfd output{output_, POLLIN, 0};
  // A timeout of 0 makes poll answer at once, so ReadMore is called only when its read will not
  // block. A closed output also counts as ready; ReadMore then returns false and ends the loop.
  while (pending_.find(text) == std::string::npos && poll(&output, 1, 0) > 0 && ReadMore()) {
  }
  return pending_.find(text) != std::string::npos;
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
  while (ReadMore()) {
  }
  std::string output = std::exchange(pending_, {});
  close(output_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Tells the destructor that the child has been reaped.
  pid_ = -1;
  return {ExitCodeOf(status), output};
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const ProcessOptions& options) {
  RunningProcess process(argv, options);
  process.Write(input);
  return process.Finish();
}
