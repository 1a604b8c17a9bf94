// The codes a run ends with.
#pragma once

#include <cstdint>

namespace quorvik {

enum ExitCode : std::int32_t {
  Success = 0,
  Failure = 1,
  UnknownHeaderXVersion = 128,
  UnknownHeaderYVersion = 129,
};

}  // namespace quorvik
