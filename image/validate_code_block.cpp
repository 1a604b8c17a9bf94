#include "image/code_block.h"
#include "run/console.h"
#include "run/termination.h"

void ValidateCodeBlock(const CodeImage& image) {
  for (const CodeBlockCheck& check : CodeBlockChecks()) {
    if (!check.holds(image)) {
      ExitWithMessage(check.exitCode, check.failureMessage);
    }
  }
  const CodeBlockHeader header = ReadCodeBlockHeader(image.buffer);
  WriteText("Ready to program R7 firmware release %d.%d.%d(%d)\n", header.releaseMajor,
            header.releaseMinor, header.releasePatch, 0);
}
