/*
 * Receives SIGTERM and SIGINT through a descriptor instead of a signal handler, so the stop
 * callback runs as ordinary code on a thread. That thread polls the signal descriptor together
 * with an event descriptor, which the destructor writes to wake it.
 */
#include "sim/stop_signals.h"
#include "sim/log_line.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <system_error>

namespace vorlane_sim {

namespace {

sigset_t StopSignalSet() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

// Reads errno, so it has to be given a call's result before anything else can change errno.
int Checked(int result, const char* doing) {
  if (result < 0) {
    throw std::system_error(errno, std::generic_category(), doing);
  }
  return result;
}

}  // namespace

void HoldStopSignals() {
  const sigset_t signals = StopSignalSet();
  // pthread_sigmask returns its error number instead of setting errno, so Checked does not fit
  // here.
  const int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "holding back the stop signals");
  }
}

StopSignals::StopSignals(std::function<void(int signal)> stop) {
  const sigset_t held = StopSignalSet();
  signals_ = Checked(signalfd(-1, &held, SFD_CLOEXEC), "reading the stop signals");
  ended_ = eventfd(0, EFD_CLOEXEC);
  if (ended_ < 0) {
    // close may change errno, so it is saved first. The destructor does not run when a constructor
    // throws, hence the close by hand.
    const int error = errno;
    close(signals_);
    throw std::system_error(error, std::generic_category(), "making the stop signals' watch");
  }
  // Started last, since the thread reads both descriptors.
  watcher_ = std::thread([this, stop = std::move(stop)] { Watch(stop); });
}

StopSignals::~StopSignals() {
  const std::uint64_t one = 1;
  // An eventfd's counter cannot overflow from one write: it cannot fail here.
  static_cast<void>(write(ended_, &one, sizeof one));
  // The thread still polls the descriptors until it is joined, so they are closed only afterwards.
  watcher_.join();
  close(ended_);
  close(signals_);
}

void StopSignals::Watch(const std::function<void(int)>& stop) const {
  pollfd watched[] = {{signals_, POLLIN, 0}, {ended_, POLLIN, 0}};
  while (true) {
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      LogLine(
          LOG_ERR, "stop signals unwatched",
          "the stop signals can no longer be watched: " + std::generic_category().message(errno));
      return;
    }
    // Looked at before the signals: when both are readable, the thread ends without calling
    // `stop`.
    if (watched[1].revents != 0) {
      return;
    }
    signalfd_siginfo received{};
    if (read(signals_, &received, sizeof received) == sizeof received) {
      stop(static_cast<int>(received.ssi_signo));
      return;
    }
  }
}

}  // namespace vorlane_sim
