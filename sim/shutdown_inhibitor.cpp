#include "sim/shutdown_inhibitor.h"
#include "sim/log_line.h"

#include <array>
#include <iostream>
#include <string>

namespace vorlane_sim {

namespace {

constexpr const char* kLoginManager = "org.freedesktop.login1";
constexpr const char* kLoginManagerPath = "/org/freedesktop/login1";
constexpr const char* kLoginManagerInterface = "org.freedesktop.login1.Manager";

// Shutdown and sleep are locked apart: Debian 12's login manager asks polkit about a lock of both
// at once under the action of the lid switch, which the server's account is not given.
constexpr std::array<const char*, 2> kHeldOff = {"shutdown", "sleep"};

std::string ReasonFor(const DeviceLabel& device) {
  return "writing the code flash of device " + std::to_string(device.index) + " (serial " +
         std::to_string(device.serial) + ")";
}

}  // namespace

ShutdownInhibitor::ShutdownInhibitor(sdbus::IConnection& bus)
    : loginManager_(sdbus::createProxy(bus, kLoginManager, kLoginManagerPath)) {}

std::shared_ptr<const void> ShutdownInhibitor::Hold(const DeviceLabel& device) {
  // Each lock is the descriptor the login manager answers with: it ends when the descriptor is
  // closed. An answer that comes after the hold has gone is closed at once.
  auto locks = std::make_shared<std::array<sdbus::UnixFd, kHeldOff.size()>>();
  for (std::size_t kind = 0; kind < kHeldOff.size(); ++kind) {
    loginManager_->callMethodAsync("Inhibit")
        .onInterface(kLoginManagerInterface)
        .withArguments(kHeldOff[kind], "vorlane-sim", ReasonFor(device), "block")
        .uponReplyInvoke([this, kind, held = std::weak_ptr(locks)](const sdbus::Error* error,
                                                                   sdbus::UnixFd answer) {
          if (error != nullptr) {
            LogNoLock(*error);
          } else if (const auto stillHeld = held.lock()) {
            (*stillHeld)[kind] = std::move(answer);
          }
        });
  }
  return locks;
}

void ShutdownInhibitor::LogNoLock(const sdbus::Error& error) {
  std::call_once(noLockLogged_, [&error] {
    LogLine(LOG_WARNING, "no shutdown lock",
            std::string("shutdown and sleep are not held off during flashes, the login manager "
                        "gave no lock: ") +
                error.getName() + ": " + error.getMessage());
  });
}

}  // namespace vorlane_sim
