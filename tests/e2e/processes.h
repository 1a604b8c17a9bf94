// Child processes for the end-to-end tests: run one to its end, or keep one running and talk to
// it through its standard input and output. Standard error stays the test's own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct ProcessResult {
  int exitCode;  // 128 + the signal's number when a signal ended it
  std::string output;
};

struct ProcessOptions {
  // A session of its own has no controlling terminal, so a final key wait ends at once.
  bool ownSession = false;
  // Empty: the test's own.
  std::filesystem::path workingFolder = {};
};

// Runs `argv` with `input` as all of its standard input and captures its standard output.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = "",
                         const ProcessOptions& options = {});

class RunningProcess {
 public:
  explicit RunningProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  // Closes its input and waits for it to end.
  ~RunningProcess();

  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  // One line of its output without the line end; empty when the output ends first.
  std::string ReadLine();
  // Reads until what it has written and not yet taken by ReadLine holds `text`; false when its
  // output ends first. Finish still returns all of it.
  bool WaitForOutput(const std::string& text);
  // Whether what it has written so far, and not yet taken by ReadLine, holds `text`; does not
  // wait for more.
  bool HasWritten(const std::string& text);
  void Write(const std::string& text) const;
  void Signal(int signal) const;
  pid_t Pid() const { return pid_; }
  // Closes its input, reads the rest of its output and waits for its end.
  ProcessResult Finish();

 private:
  // Appends what comes next to `pending_`; false when the output has ended.
  bool ReadMore();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
};
