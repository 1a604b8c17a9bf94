#include <csignal>

#include "platform/standard_streams.h"
#include "run/run_programming.h"

// The command line is ignored: a run takes its inputs from the operator and the server only.
int main() {
  if (!OpenClosedStandardStreams()) {
    return 1;
  }
  // A reader that goes away must not end a run in the middle of a flash.
  std::signal(SIGPIPE, SIG_IGN);
  RunProgramming();
}
