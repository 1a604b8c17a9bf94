#include "platform/process.h"

#include <unistd.h>

#include <cstdio>

#include "platform/console_key.h"

// Static destructors and exit handlers are skipped on purpose: the run's references are still
// held when it ends, and nothing may run after the exit code is decided.
void ExitProcess(UINT exitCode) {
  std::fflush(nullptr);
  ReleaseConsoleKeys();
  _exit(static_cast<int>(exitCode));
}
