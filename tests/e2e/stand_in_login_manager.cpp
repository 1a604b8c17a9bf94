#include "tests/e2e/stand_in_login_manager.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

StandInLoginManager::StandInLoginManager(const std::string& busAddress, Behaviour behaviour)
    : connection_(sdbus::createSessionBusConnectionWithAddress(busAddress)), behaviour_(behaviour) {
  connection_->requestName("org.freedesktop.login1");
  object_ = sdbus::createObject(*connection_, "/org/freedesktop/login1");
  object_->registerMethod("Inhibit")
      .onInterface("org.freedesktop.login1.Manager")
      .implementedAs([this](sdbus::Result<sdbus::UnixFd>&& result, std::string what,
                            std::string who, std::string why, std::string mode) {
        Inhibit(std::move(result), {what, who, why, mode, -1});
      });
  object_->finishRegistration();
  connection_->enterEventLoopAsync();
}

StandInLoginManager::~StandInLoginManager() {
  connection_->leaveEventLoop();
  for (const InhibitCall& call : calls_) {
    if (call.lockEnd >= 0) {
      close(call.lockEnd);
    }
  }
}

std::vector<InhibitCall> StandInLoginManager::Calls(std::size_t count) {
  for (auto waited = 0ms; waited < 10s; waited += 10ms) {
    {
      std::lock_guard lock(mutex_);
      if (calls_.size() >= count) {
        return calls_;
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  std::lock_guard lock(mutex_);
  return calls_;
}

void StandInLoginManager::AnswerHeldCalls() {
  std::lock_guard lock(mutex_);
  for (auto& [result, lockFd] : held_) {
    result.returnResults(std::move(lockFd));
  }
  held_.clear();
}

void StandInLoginManager::Inhibit(sdbus::Result<sdbus::UnixFd>&& result, InhibitCall call) {
  std::lock_guard lock(mutex_);
  if (given_ == behaviour_.tableSize) {
    calls_.push_back(call);
    // The login manager's words for a full table.
    result.returnError(sdbus::Error("org.freedesktop.DBus.Error.LimitsExceeded",
                                    "Maximum number of inhibitors (" +
                                        std::to_string(behaviour_.tableSize) +
                                        ") reached, refusing further inhibitors."));
    return;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw std::runtime_error("no pipe for a lock");
  }
  ++given_;
  call.lockEnd = ends[0];
  sdbus::UnixFd lockFd(ends[1], sdbus::adopt_fd);
  calls_.push_back(call);
  if (behaviour_.answerAtOnce) {
    result.returnResults(std::move(lockFd));
  } else {
    held_.emplace_back(std::move(result), std::move(lockFd));
  }
}

bool LockEndsWithin(int lockEnd, std::chrono::milliseconds limit) {
  pollfd watched{lockEnd, POLLIN, 0};
  return poll(&watched, 1, static_cast<int>(limit.count())) == 1 &&
         (watched.revents & POLLHUP) != 0;
}
