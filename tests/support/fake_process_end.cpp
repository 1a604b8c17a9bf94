#include <cstdio>

#include "platform/process.h"
#include "tests/support/fakes.h"

void ExitProcess(UINT exitCode) {
  std::fflush(nullptr);
  throw ProcessEnded{static_cast<int>(exitCode)};
}
