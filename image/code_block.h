#pragma once

#include "image/code_image.h"

// Checks the block's length, checksum and header in their fixed order, ending the run at the
// first failure; then writes the release line.
void ValidateCodeBlock(const CodeImage& image);
