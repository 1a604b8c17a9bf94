/*
 * Ends the run with a failure message, so no record is returned.
 */
#include "run/termination.h"
#include "server/device_selection.h"

DeviceRecord SelectDevice(IServer*) {
  ExitWithMessage(Failure, "DEVICE SELECTION IS NOT BUILT YET");
}
