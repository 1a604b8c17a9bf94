#include "image/code_image.h"

#include "run/termination.h"

CodeImage LoadCodeImage() {
  ExitWithMessage(Failure, "CODE IMAGE LOADING IS NOT BUILT YET");
}
