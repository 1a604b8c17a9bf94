#include "sim/fault_rules.h"

#include <unistd.h>

#include <iostream>

#include "platform/dbus/sealed_memory_file.h"
#include "sim/device_record.h"

namespace {

constexpr int kCrashExitCode = 70;

}  // namespace

sdbus::UnixFd SealedFile(const std::vector<std::uint8_t>& bytes) {
  const int fd = MakeSealedMemoryFile(bytes.data(), bytes.size());
  if (fd < 0) {
    throw sdbus::Error("org.freedesktop.DBus.Error.NoMemory", "no memory file");
  }
  return sdbus::UnixFd(fd, sdbus::adopt_fd);
}

void CallFault::CrashNow() const {
  std::clog << "vorlane-sim: crashing during " << call_ << " as the fleet's faults ask"
            << std::endl;
  _exit(kCrashExitCode);
}

CallFault FaultRules::For(const char* call, std::optional<std::size_t> device) const {
  for (const FaultRule& rule : fleet_.faults) {
    if (rule.call != call) {
      continue;
    }
    if (!rule.deviceSerial ||
        (device && SerialNumberOf(fleet_.devices[*device].record) == *rule.deviceSerial)) {
      return CallFault(call, &rule);
    }
  }
  return CallFault(call, nullptr);
}
