// Child processes for the end-to-end tests: run one to its end, or keep one running and talk to
// it through its standard input and output. Standard error stays the test's own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ProcessResult {
  int exitCode;  // 128 + the signal's number when a signal ended it
  std::string output;
};

// Runs `argv` with `input` as all of its standard input and captures its standard output.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = "");

class RunningProcess {
 public:
  explicit RunningProcess(const std::vector<std::string>& argv);
  // Closes its input and waits for it to end.
  ~RunningProcess();

  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  // One line of its output without the line end; empty when the output ends first.
  std::string ReadLine();
  void Write(const std::string& text) const;
  void Signal(int signal) const;
  // Closes its input, reads the rest of its output and waits for its end.
  ProcessResult Finish();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
};
