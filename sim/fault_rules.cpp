/*
 * Picks the fault rule that applies to a call and carries out the effects that need system calls:
 * handing out a memory file and ending the process. For returns a CallFault holding a pointer into
 * the fleet's rule list, so the fleet must outlive it unchanged.
 */
#include "sim/fault_rules.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "filebytes/file_descriptor.h"
#include "filebytes/write_all.h"
#include "sim/device_record.h"
#include "sim/log_line.h"

namespace vorlane_sim {

namespace {

constexpr int kCrashExitCode = 70;

}  // namespace

sdbus::UnixFd CallFault::MemoryFile(const std::vector<std::uint8_t>& bytes) const {
  if (Is(FaultEffect::UnsealedFile)) {
    // CallFault takes over the descriptor only at release; until then `file` closes it, also when
    // writing fails and the error is thrown.
    filebytes::FileDescriptor file(memfd_create("vorlane-unsealed", MFD_CLOEXEC));
    if (file.get() < 0 || !filebytes::WriteAll(file.get(), bytes.data(), bytes.size())) {
      throw sdbus::Error("org.freedesktop.DBus.Error.NoMemory", "no memory file");
    }
    return sdbus::UnixFd(file.release(), sdbus::adopt_fd);
  }
  sdbus::UnixFd sealed = SealedFile(bytes);
  if (!Is(FaultEffect::UnreadableFile)) {
    return sealed;
  }
  // Opening the file anew through /proc gives a descriptor with its own access mode. It keeps the
  // memory alive after `sealed` closes on return.
  const std::string self = "/proc/self/fd/" + std::to_string(sealed.get());
  const int writeOnly = open(self.c_str(), O_WRONLY | O_CLOEXEC);
  if (writeOnly < 0) {
    throw sdbus::Error("org.freedesktop.DBus.Error.Failed", "no write-only memory file");
  }
  return sdbus::UnixFd(writeOnly, sdbus::adopt_fd);
}

void CallFault::LogAnswer() const {
  LogLine(LOG_INFO, std::string(call_) + " answered as a fault",
          std::string(call_) + " answered as the fleet's faults ask");
}

void CallFault::CrashNow() const {
  LogLine(LOG_WARNING, "a crash the faults ask",
          std::string("crashing during ") + call_ + " as the fleet's faults ask");
  // Ends the process without running destructors or exit handlers, so nothing is tidied up, as in
  // a real crash.
  _exit(kCrashExitCode);
}

CallFault FaultRules::For(const char* call, std::optional<std::size_t> device) const {
  for (const FaultRule& rule : fleet_.faults) {
    if (rule.call != call) {
      continue;
    }
    // A rule without a serial number fits every use of its call; one with a serial number never
    // fits a call about no device. The first fit wins, so a general rule hides a later one for a
    // single device.
    if (!rule.deviceSerial ||
        (device && SerialNumberOf(fleet_.devices[*device].record) == *rule.deviceSerial)) {
      return CallFault(call, &rule);
    }
  }
  return CallFault(call, nullptr);
}

}  // namespace vorlane_sim
