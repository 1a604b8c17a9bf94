// Holds off the machine's shutdown, reboot and sleep while devices are being written, with the
// login manager's inhibitor locks (org.freedesktop.login1 on the bus the server serves on): a
// device powered off in the middle of a flash is left without code. Each flash holds locks of
// its own, one of shutdown and one of sleep, whose reason names its device, so that
// `systemd-inhibit --list` tells an administrator what is being written; the machine is held
// from the first flash's start to the last one's end.
//
// The locks block rather than delay: a delay ends after the login manager's InhibitDelayMaxSec
// (5 s unless configured), sooner than a flash may; a blocking lock refuses every shutdown and
// sleep that is not forced or asked by an account allowed to override it (root, on Debian 12).
#pragma once

#include <memory>
#include <mutex>

#include <sdbus-c++/sdbus-c++.h>

#include "sim/outcome_log.h"

namespace vorlane_sim {

class ShutdownInhibitor {
 public:
  explicit ShutdownInhibitor(sdbus::IConnection& bus);

  // Asks for the locks for a flash of `device` and does not wait for the answers; the locks end
  // when the last copy of what this returns goes, whenever the answers come. Where no lock can be
  // had (a bus without the login manager, a refusal) the flash goes on without it, and the first
  // time is logged. Any thread.
  std::shared_ptr<const void> Hold(const DeviceLabel& device);

 private:
  void LogNoLock(const sdbus::Error& error);

  std::unique_ptr<sdbus::IProxy> loginManager_;
  std::once_flag noLockLogged_;
};

}  // namespace vorlane_sim
