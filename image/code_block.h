#pragma once

#include <cstdint>
#include <span>

#include "image/code_image.h"
#include "run_end/exit_code.h"
#include "wire/code_block_layout.h"

namespace quorvik::image {

// One condition a block must meet before the tool programs it, and how the run ends when it
// does not.
struct CodeBlockCheck {
  const char* condition;
  const char* failureMessage;
  ExitCode exitCode;
  bool (*holds)(const CodeImage& image);
};

// The checks in the order the tool makes them: the first that fails decides. The checks after
// the checksum read the header, so they need a block longer than it.
std::span<const CodeBlockCheck> CodeBlockChecks();

// Checks the block's length, checksum and header in their fixed order, ending the run at the
// first failure; then records the carried release and writes the release line.
void ValidateCodeBlock(const CodeImage& image);

}  // namespace quorvik::image
