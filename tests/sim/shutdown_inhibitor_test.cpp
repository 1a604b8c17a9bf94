// The simulator's inhibitor locks against a stand-in for the login manager on a private bus: the
// lock a flash asks for, and when it ends (its descriptor closed), also when the flash has ended
// before the login manager answered.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "sim/shutdown_inhibitor.h"
#include "tests/e2e/processes.h"

using namespace vorlane_sim;

namespace {

using namespace std::chrono_literals;

struct InhibitCall {
  std::string what;
  std::string who;
  std::string why;
  std::string mode;
  int lockEnd;  // the end of the lock's pipe that the login manager keeps
};

// Answers Inhibit with one end of a pipe of its own, at once or when the test says so.
class StandInLoginManager {
 public:
  // The event loop starts last, so no call is dispatched before the method is registered. The -1
  // is replaced by the pipe's read end in Inhibit.
  StandInLoginManager(const std::string& busAddress, bool answerAtOnce)
      : connection_(sdbus::createSessionBusConnectionWithAddress(busAddress)),
        answerAtOnce_(answerAtOnce) {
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

  ~StandInLoginManager() {
    // The loop is stopped first, so no handler can add a call while the list is walked.
    connection_->leaveEventLoop();
    for (const InhibitCall& call : calls_) {
      close(call.lockEnd);
    }
  }

  // The calls so far, once there are `count` of them; fewer when they do not come.
  std::vector<InhibitCall> Calls(std::size_t count) {
    // The mutex is released during each sleep, otherwise the handler on the event loop's thread
    // could not add the calls awaited here.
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

  void AnswerHeldCalls() {
    std::lock_guard lock(mutex_);
    for (auto& [result, lockFd] : held_) {
      result.returnResults(std::move(lockFd));
    }
    // Drops any write end still kept here. While one stayed open in this process, the pipe would
    // not hang up and LockEndsWithin would report the lock as held.
    held_.clear();
  }

 private:
  // Keeps the read end and gives the write end away as the lock, so that closing the write end
  // shows on the read end. The call is recorded in both modes before its answer goes out, which
  // lets a test wait for a call that is still unanswered.
  void Inhibit(sdbus::Result<sdbus::UnixFd>&& result, InhibitCall call) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    call.lockEnd = ends[0];
    // Adopting takes over the descriptor without duplicating it, so no extra write end is left
    // open.
    sdbus::UnixFd lockFd(ends[1], sdbus::adopt_fd);
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    if (answerAtOnce_) {
      result.returnResults(std::move(lockFd));
    } else {
      held_.emplace_back(std::move(result), std::move(lockFd));
    }
  }

  // `object_` is declared after `connection_` and therefore destroyed before it, while the
  // connection it is registered on still exists.
  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<sdbus::IObject> object_;
  const bool answerAtOnce_;
  std::mutex mutex_;
  std::vector<InhibitCall> calls_;
  std::vector<std::pair<sdbus::Result<sdbus::UnixFd>, sdbus::UnixFd>> held_;
};

// Whether every copy of the lock's descriptor is closed within `limit`: the login manager's end
// of the pipe then reads its end.
bool LockEndsWithin(int lockEnd, std::chrono::milliseconds limit) {
  // Nothing is written to the pipe, so the only event expected is the hang-up once the last write
  // end closes. A poll that times out returns 0 and counts as a lock still held, which makes a
  // check for a held lock last the whole limit.
  pollfd watched{lockEnd, POLLIN, 0};
  return poll(&watched, 1, static_cast<int>(limit.count())) == 1 &&
         (watched.revents & POLLHUP) != 0;
}

class ShutdownInhibitorTest : public ::testing::Test {
 protected:
  // The shell prints the private bus's address, then `cat` keeps the session running until its
  // input closes. The members are initialised in the order declared: the process must run before
  // its line is read, and the address must be known before connecting.
  ShutdownInhibitorTest()
      : bus_({"dbus-run-session", "--", "sh", "-c",
              "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null"}),
        address_(bus_.ReadLine()),
        serverConnection_(sdbus::createSessionBusConnectionWithAddress(address_)) {
    serverConnection_->enterEventLoopAsync();
  }

  ~ShutdownInhibitorTest() override { serverConnection_->leaveEventLoop(); }

  RunningProcess bus_;
  const std::string address_;
  std::unique_ptr<sdbus::IConnection> serverConnection_;
};

TEST_F(ShutdownInhibitorTest, EachFlashHoldsBlockingLocksNamingItsDeviceUntilItsHoldGoes) {
  StandInLoginManager loginManager(address_, true);
  ShutdownInhibitor inhibitor(*serverConnection_);

  std::shared_ptr<const void> first = inhibitor.Hold({0, 1234, "group"});
  std::shared_ptr<const void> second = inhibitor.Hold({3, 4077, ""});
  // Two flashes with two locks each make four calls: 0 and 1 belong to the first, 2 and 3 to the
  // second.
  const std::vector<InhibitCall> calls = loginManager.Calls(4);
  ASSERT_EQ(calls.size(), 4u);
  const struct {
    const char* what;
    const char* why;
  } expected[] = {
      {"shutdown", "writing the code flash of device 0 (serial 1234)"},
      {"sleep", "writing the code flash of device 0 (serial 1234)"},
      {"shutdown", "writing the code flash of device 3 (serial 4077)"},
      {"sleep", "writing the code flash of device 3 (serial 4077)"},
  };
  for (std::size_t call = 0; call < calls.size(); ++call) {
    EXPECT_EQ(calls[call].what, expected[call].what) << "call " << call;
    EXPECT_EQ(calls[call].who, "vorlane-sim") << "call " << call;
    EXPECT_EQ(calls[call].why, expected[call].why) << "call " << call;
    EXPECT_EQ(calls[call].mode, "block") << "call " << call;
  }
  EXPECT_FALSE(LockEndsWithin(calls[0].lockEnd, 300ms)) << "the first flash's lock while held";

  first.reset();
  for (std::size_t call : {0, 1}) {
    EXPECT_TRUE(LockEndsWithin(calls[call].lockEnd, 10s)) << "the first flash's lock " << call;
  }
  // Checked after the first hold has gone, to show that ending one flash leaves the other's locks
  // in place.
  for (std::size_t call : {2, 3}) {
    EXPECT_FALSE(LockEndsWithin(calls[call].lockEnd, 300ms)) << "the second's, still held";
  }
  second.reset();
  for (std::size_t call : {2, 3}) {
    EXPECT_TRUE(LockEndsWithin(calls[call].lockEnd, 10s)) << "once the last flash has ended";
  }
}

TEST_F(ShutdownInhibitorTest, LocksAnsweredAfterTheirFlashEndedEndAtOnce) {
  StandInLoginManager loginManager(address_, false);
  ShutdownInhibitor inhibitor(*serverConnection_);

  std::shared_ptr<const void> hold = inhibitor.Hold({0, 1234, ""});
  // Waiting for both calls before dropping the hold fixes the order under test: asked, flash
  // ended, answered. Only then do the descriptors arrive with no hold left to keep them.
  const std::vector<InhibitCall> calls = loginManager.Calls(2);
  ASSERT_EQ(calls.size(), 2u);
  hold.reset();
  loginManager.AnswerHeldCalls();
  for (const InhibitCall& call : calls) {
    EXPECT_TRUE(LockEndsWithin(call.lockEnd, 10s)) << call.what;
  }
}

}  // namespace
