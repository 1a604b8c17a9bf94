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
//
// A flash waits for its locks before the device is written. The login manager's table of locks
// is shared by every program (8,192 by default), and a full one, or a refusal for any other
// reason, leaves the flash unprotected: the flash is then refused rather than written with the
// machine free to power off under it. Only a bus that has no login manager at all (a test's,
// one on a machine without systemd) has no lock to give, and its flashes are written without.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <sdbus-c++/sdbus-c++.h>

#include "sim/outcome_log.h"

namespace vorlane_sim {

struct ShutdownHold {
  enum Outcome {
    kHeld,
    kNoLoginManager,  // the bus has none: nothing can hold shutdown off through it
    kRefused,         // the login manager gave no lock, or no answer in time
  };
  Outcome outcome;
  // Ends the locks when its last copy goes; null unless held.
  std::shared_ptr<const void> locks;
  // Why there is no lock: the login manager's error, or that it did not answer.
  std::string missing;
};

class ShutdownInhibitor {
 public:
  // How long a flash waits for the login manager's answers before it goes without the locks.
  static constexpr std::chrono::seconds kAnswerWait{10};

  explicit ShutdownInhibitor(sdbus::IConnection& bus,
                             std::chrono::milliseconds answerWait = kAnswerWait);

  // Asks for the locks for a flash of `device` and waits for the answers, at most the answer
  // wait: they come through the connection's loop, which runs on another thread meanwhile. A
  // lock answered after that ends at once. Any thread but the connection's loop.
  ShutdownHold Hold(const DeviceLabel& device);

 private:
  std::unique_ptr<sdbus::IProxy> loginManager_;
  const std::chrono::milliseconds answerWait_;
};

}  // namespace vorlane_sim
