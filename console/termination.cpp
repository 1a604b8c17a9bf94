/*
 * Ends the process with a message and an exit code, and turns a failed server call into such an
 * end.
 */
#include "console/termination.h"

#include "console/console.h"
#include "console/run_record.h"
#include "platform/console_key.h"
#include "platform/process.h"

namespace {
constexpr int kSpaceBar = ' ';
}

void ExitWithMessage(ExitCode code, const char* message) {
  CoUninitialize();
  WriteLine(message);
  SendRunRecord(code, message);
  WriteLine("Press space to exit");
  for (;;) {
    const int key = ReadKeyNoEcho();
    // With no key to come the wait ends too, or this loop would spin forever.
    if (key == kSpaceBar || key == kNoConsoleKey) {
      break;
    }
  }
  ExitProcess(static_cast<UINT>(code));
}

void CheckServerCall(HRESULT status) {
  if (FAILED(status)) {
    ExitWithMessage(Failure, "ERROR COMMUNICATING WITH SERVER");
  }
}
