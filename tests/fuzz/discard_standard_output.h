// What the code under a fuzz target prints would bury the fuzzer's own output, which goes to
// standard error.
#pragma once

#include <cstdio>

inline void DiscardStandardOutput() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::perror("/dev/null");
  }
}
