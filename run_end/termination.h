// The one way a run ends, and the guard on every server call.
#pragma once

#include <cstdint>

#include "platform/com.h"
#include "run_end/exit_code.h"

namespace quorvik {

// Uninitialises COM, writes `message` and "Press space to exit" as lines, waits for the space
// bar and ends the process with `code`. When no key can ever come (no terminal), the wait ends
// at once. Between the two lines the run's record goes to the system journal (run_record.h).
[[noreturn]] void ExitWithMessage(ExitCode code, const char* message);

// From now on an exception that escapes the run ends it as every other failure does, with a
// final message and the run's record, instead of aborting the process: "OUT OF MEMORY" for an
// allocation that failed, "INTERNAL ERROR" for anything else, whose description goes to
// standard error. The executable calls it at start.
void EndRunOnEscapedException();

// Returns when `status` is zero or positive; ends the run with "ERROR COMMUNICATING WITH
// SERVER" when it is negative, with `call` (the operation, as the server's interfaces name it),
// the result and the bus error behind it on the run's record.
void CheckServerCall(HRESULT status, const char* call);

// Returns when the device's `status` is zero; otherwise ends the run with `refusal`, the status
// and the `call` that answered it on the run's record.
void CheckDeviceStatus(std::uint16_t status, const char* call, const char* refusal);

}  // namespace quorvik
