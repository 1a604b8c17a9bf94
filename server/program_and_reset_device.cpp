/*
 * Ends the run with a failure message before touching the device or image.
 */
#include "run/termination.h"
#include "server/code_programming.h"

void ProgramAndResetDevice(IServer*, const DeviceRecord&, std::uint16_t, CodeImage&) {
  ExitWithMessage(Failure, "CODE PROGRAMMING IS NOT BUILT YET");
}
