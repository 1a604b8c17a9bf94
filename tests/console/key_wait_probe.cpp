// Ends a run the way the tool does, with the real console keyboard, so that a test can drive
// the wait from a pseudo-terminal: key_wait_probe CODE MESSAGE [DELAY_MS]
// With a delay, it writes "ready" and sleeps before the wait begins. `key_wait_probe escape`
// lets an allocation failure escape a run that the tool's handler watches.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "console/console.h"
#include "run_end/termination.h"

using namespace quorvik;

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "escape") {
    EndRunOnEscapedException();
    throw std::bad_alloc();
  }
  if (argc < 3) {
    return 2;
  }
  if (argc > 3) {
    WriteLine("ready");
    FlushOutput();
    usleep(static_cast<useconds_t>(std::atoi(argv[3])) * 1000);
  }
  ExitWithMessage(static_cast<ExitCode>(std::atoi(argv[1])), argv[2]);
}
