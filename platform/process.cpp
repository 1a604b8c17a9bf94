#include "platform/process.h"

#include <unistd.h>

#include <cstdio>

#include "platform/console_key.h"

#ifdef QUORVIK_WRITE_COVERAGE_AT_EXIT
extern "C" void __gcov_dump();
#endif

// Static destructors and exit handlers are skipped on purpose: the run's references are still
// held when it ends, and nothing may run after the exit code is decided.
void ExitProcess(UINT exitCode) {
  std::fflush(nullptr);
  ReleaseConsoleKeys();
#ifdef QUORVIK_WRITE_COVERAGE_AT_EXIT
  // The exit handlers skipped would have written the coverage counters out.
  __gcov_dump();
#endif
  _exit(static_cast<int>(exitCode));
}
