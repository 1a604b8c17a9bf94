// A command run inside a pseudo-terminal of its own, driven the way an operator at its keyboard
// drives it. What the command writes is read as the terminal shows it: line ends as "\r\n",
// typed keys echoed where the terminal echoes them.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TerminalSession {
 public:
  // Runs `argv` as a shell runs a command at a terminal: the foreground job, in a process group
  // of its own, of a session whose leader waits for it and ends as it ends.
  explicit TerminalSession(const std::vector<std::string>& argv);
  // Ends the command if it still runs: first politely, so that it can stop what it started.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // False when `text` has not appeared within a limit that only stops a hang.
  bool WaitForOutput(const std::string& text);
  // Whether the terminal reads key by key without echo, within that limit.
  bool WaitForKeyByKey();
  // Whether the terminal's settings become `wanted`, within that limit.
  bool WaitForSettings(const std::function<bool(const termios&)>& wanted);
  // Whether the job has been stopped, within that limit.
  bool WaitForJobStopped();
  // What the terminal shows within `quiet`.
  std::string OutputWithin(std::chrono::milliseconds quiet);
  void Type(const std::string& keys);
  // Sends `signal` to the job's process group, as the terminal's signal keys do.
  void SignalJob(int signal) const;
  // Its exit code once it has ended within `limit`: 128 + the signal's number when a signal
  // ended the job.
  std::optional<int> ExitCodeWithin(std::chrono::milliseconds limit);

  termios Settings() const;
  // The job's process group, which is also the process id of the command itself.
  pid_t Job() const { return job_; }
  const std::string& Output() const { return output_; }
  // The path of the command's end of the terminal.
  const std::string& TerminalName() const { return commandEnd_; }

 private:
  // Reads what comes within `wait`; false when nothing did.
  bool ReadFor(std::chrono::milliseconds wait);

  int terminal_ = -1;
  std::string commandEnd_;
  pid_t leader_ = -1;
  pid_t job_ = -1;
  std::optional<int> exitCode_;
  std::string output_;
};

// `text` with the terminal's "\r\n" line ends as "\n".
std::string WithPlainLineEnds(const std::string& text);

// Whether two settings of a terminal agree in every mode and control character.
bool SameTerminalSettings(const termios& one, const termios& other);
