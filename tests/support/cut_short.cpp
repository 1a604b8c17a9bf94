#include "tests/support/cut_short.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "filebytes/staged_file.h"

namespace {

// The child's own: set after the fork, so that the parent's are never changed.
int stepsTaken = 0;
int cutAtStep = -1;

void CountStep(filebytes::WriteStep, const std::filesystem::path&) {
  if (stepsTaken++ == cutAtStep) {
    _exit(kCutShort);
  }
}

}  // namespace

int RunCutShort(int cutAt, const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    stepsTaken = 0;
    cutAtStep = cutAt;
    filebytes::WatchWriteSteps(CountStep);
    work();
    // A count that could be taken for a cut is not returned as one.
    const bool countable = stepsTaken < 255 && stepsTaken != kCutShort;
    _exit(::testing::Test::HasFailure() || !countable ? 255 : stepsTaken);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) == 255) {
    return -1;
  }
  return WEXITSTATUS(status);
}
