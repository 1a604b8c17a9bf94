/*
 * Brings the ways a run can end together in ExitWithMessage. The two checks return on success; on
 * failure they first store the failed call in the shared run record, which ExitWithMessage then
 * sends. The terminate handler leads escaped exceptions down the same path.
 */
#include "run_end/termination.h"

#include "console/console.h"
#include "platform/bus_error.h"
#include "platform/console_key.h"
#include "platform/process.h"
#include "run_end/run_record.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

namespace quorvik {

namespace {

constexpr int kSpaceBar = ' ';

[[noreturn]] void EndTheRunOfAnEscapedException() {
  // One that escapes the run's own end leaves no way to end it well.
  static std::atomic<bool> ending = false;
  if (ending.exchange(true)) {
    std::abort();
  }
  const char* message = "INTERNAL ERROR";
  try {
    // Rethrowing lets the catch clauses sort the exception by type. Terminate can also be called
    // with no exception active; the default message then stands.
    if (const std::exception_ptr escaped = std::current_exception()) {
      std::rethrow_exception(escaped);
    }
  } catch (const std::bad_alloc&) {
    message = "OUT OF MEMORY";
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quorvik: %s\n", error.what());
  } catch (...) {
  }
  ExitWithMessage(Failure, message);
}

}  // namespace

void ExitWithMessage(ExitCode code, const char* message) {
  CoUninitialize();
  WriteLine(message);
  // Sent before the wait for a key, so a run killed at the prompt has already handed over its
  // record.
  SendRunRecord(code, message);
  WriteLine("Press space to exit");
  for (;;) {
    const int key = ReadKeyNoEcho();
    if (key == kSpaceBar || key == kNoConsoleKey) {
      break;
    }
  }
  ExitProcess(static_cast<UINT>(code));
}

void EndRunOnEscapedException() {
  std::set_terminate(EndTheRunOfAnEscapedException);
}

void CheckServerCall(HRESULT status, const char* call) {
  if (FAILED(status)) {
    ThisRunRecord().failedCall =
        FailedCall{.call = call, .result = status, .busError = LastBusError()};
    ExitWithMessage(Failure, "ERROR COMMUNICATING WITH SERVER");
  }
}

void CheckDeviceStatus(std::uint16_t status, const char* call, const char* refusal) {
  if (status != 0) {
    ThisRunRecord().failedCall = FailedCall{.call = call, .deviceStatus = status};
    ExitWithMessage(Failure, refusal);
  }
}

}  // namespace quorvik
