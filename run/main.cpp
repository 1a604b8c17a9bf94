#include <csignal>
#include <cstdio>

#include "platform/standard_streams.h"
#include "proxies/local_server.h"
#include "run/run_programming.h"
#include "run_end/termination.h"

// The command line is ignored: a run takes its inputs from the operator and the server only.
int main() {
  if (!OpenClosedStandardStreams()) {
    // Nothing of a run can be trusted to reach the operator; the error stream may still be open.
    std::fputs("quorvik: /dev/null cannot be opened in place of a closed standard stream\n",
               stderr);
    return 1;
  }
  // A reader that goes away must not end a run in the middle of a flash.
  std::signal(SIGPIPE, SIG_IGN);
  quorvik::UseProgrammingServerOverBus();
  quorvik::EndRunOnEscapedException();
  quorvik::RunProgramming();
}
