#include "image/code_block.h"

#include "run/termination.h"

void ValidateCodeBlock(const CodeImage&) {
  ExitWithMessage(Failure, "CODE BLOCK VALIDATION IS NOT BUILT YET");
}
