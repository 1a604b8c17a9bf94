/*
 * Ends the run with a failure message instead of returning an identity.
 */
#include "run/termination.h"
#include "server/access_identity.h"

std::uint16_t SelectAccessIdentity(IServer*, const DeviceRecord&) {
  ExitWithMessage(Failure, "ACCESS IDENTITY SELECTION IS NOT BUILT YET");
}
