/*
 * Runs the checks in table order and ends the run at the first failure; only a block that passed
 * them all has its release recorded and announced.
 */
#include "console/console.h"
#include "image/code_block.h"
#include "run_end/run_record.h"
#include "run_end/termination.h"

namespace quorvik::image {

void ValidateCodeBlock(const CodeImage& image) {
  for (const CodeBlockCheck& check : CodeBlockChecks()) {
    if (!check.holds(image)) {
      ExitWithMessage(check.exitCode, check.failureMessage);
    }
  }
  const wire::CodeBlockHeader header = wire::ReadCodeBlockHeader(image.buffer);
  ThisRunRecord().carriedRelease = {header.releaseMajor, header.releaseMinor, header.releasePatch};
  // The last figure is a constant 0, not a header field.
  WriteText("Ready to program R7 firmware release %d.%d.%d(%d)\n", header.releaseMajor,
            header.releaseMinor, header.releasePatch, 0);
}

}  // namespace quorvik::image
