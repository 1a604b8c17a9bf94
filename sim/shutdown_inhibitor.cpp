#include "sim/shutdown_inhibitor.h"

#include <systemd/sd-bus-protocol.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace vorlane_sim {

namespace {

constexpr const char* kLoginManager = "org.freedesktop.login1";
constexpr const char* kLoginManagerPath = "/org/freedesktop/login1";
constexpr const char* kLoginManagerInterface = "org.freedesktop.login1.Manager";

// Shutdown and sleep are locked apart: Debian 12's login manager asks polkit about a lock of both
// at once under the action of the lid switch, which the server's account is not given.
constexpr std::array<const char*, 2> kHeldOff = {"shutdown", "sleep"};

using Locks = std::array<sdbus::UnixFd, kHeldOff.size()>;

// The answers to one hold's calls, shared with the connection's loop that brings them.
struct Answers {
  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t count = 0;
  Locks locks;
  std::optional<sdbus::Error> error;
  bool givenUp = false;  // the hold has stopped waiting: a lock that comes now ends at once
};

std::string ReasonFor(const DeviceLabel& device) {
  return "writing the code flash of device " + std::to_string(device.index) + " (serial " +
         std::to_string(device.serial) + ")";
}

// The bus's answer for a name that nobody holds and no service file names.
bool IsNoLoginManager(const sdbus::Error& error) {
  return error.getName() == SD_BUS_ERROR_SERVICE_UNKNOWN ||
         error.getName() == SD_BUS_ERROR_NAME_HAS_NO_OWNER;
}

}  // namespace

ShutdownInhibitor::ShutdownInhibitor(sdbus::IConnection& bus, std::chrono::milliseconds answerWait)
    : loginManager_(sdbus::createProxy(bus, kLoginManager, kLoginManagerPath)),
      answerWait_(answerWait) {}

ShutdownHold ShutdownInhibitor::Hold(const DeviceLabel& device) {
  // Each lock is the descriptor the login manager answers with: it ends when the descriptor is
  // closed.
  const auto answers = std::make_shared<Answers>();
  for (std::size_t kind = 0; kind < kHeldOff.size(); ++kind) {
    loginManager_->callMethodAsync("Inhibit")
        .onInterface(kLoginManagerInterface)
        .withArguments(kHeldOff[kind], "vorlane-sim", ReasonFor(device), "block")
        .uponReplyInvoke([answers, kind](const sdbus::Error* error, sdbus::UnixFd lock) {
          std::lock_guard guard(answers->mutex);
          if (error != nullptr && !answers->error) {
            answers->error = *error;
          } else if (error == nullptr && !answers->givenUp) {
            answers->locks[kind] = std::move(lock);
          }
          ++answers->count;
          answers->arrived.notify_all();
        });
  }
  std::unique_lock guard(answers->mutex);
  const bool answered = answers->arrived.wait_for(
      guard, answerWait_, [&answers] { return answers->count == kHeldOff.size(); });
  if (answered && !answers->error) {
    return {ShutdownHold::kHeld, std::make_shared<const Locks>(std::move(answers->locks)), ""};
  }
  answers->givenUp = true;
  answers->locks = Locks{};
  if (!answers->error) {
    return {
        ShutdownHold::kRefused, nullptr,
        "the login manager did not answer within " + std::to_string(answerWait_.count()) + " ms"};
  }
  const sdbus::Error& error = *answers->error;
  return {IsNoLoginManager(error) ? ShutdownHold::kNoLoginManager : ShutdownHold::kRefused, nullptr,
          error.getName() + ": " + error.getMessage()};
}

}  // namespace vorlane_sim
