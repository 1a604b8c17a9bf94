// A command run inside a pseudo-terminal of its own, driven the way an operator at its keyboard
// drives it. What the command writes is read as the terminal shows it: line ends as "\r\n",
// typed keys echoed where the terminal echoes them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class TerminalSession {
 public:
  explicit TerminalSession(const std::vector<std::string>& argv);
  // Ends the command if it still runs: first politely, so that it can stop what it started.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // False when `text` has not appeared within a limit that only stops a hang.
  bool WaitForOutput(const std::string& text);
  // Whether the terminal reads key by key without echo, within that limit.
  bool WaitForKeyByKey();
  // What the terminal shows within `quiet`.
  std::string OutputWithin(std::chrono::milliseconds quiet);
  void Type(const std::string& keys);
  // Its exit code once it has ended within `limit`.
  std::optional<int> ExitCodeWithin(std::chrono::milliseconds limit);

  const std::string& Output() const { return output_; }

 private:
  // Reads what comes within `wait`; false when nothing did.
  bool ReadFor(std::chrono::milliseconds wait);

  int terminal_ = -1;
  pid_t child_ = -1;
  std::optional<int> exitCode_;
  std::string output_;
};

// `text` with the terminal's "\r\n" line ends as "\n".
std::string WithPlainLineEnds(const std::string& text);
