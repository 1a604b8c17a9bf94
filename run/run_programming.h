#pragma once

namespace quorvik {

// One programming run from the banner to its final message; ends the process.
[[noreturn]] void RunProgramming();

}  // namespace quorvik
