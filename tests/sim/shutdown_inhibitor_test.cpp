// The simulator's inhibitor locks against a stand-in for the login manager on a private bus: the
// lock a flash asks for and when it ends (its descriptor closed); and a flash that gets no lock,
// from a full table of locks, a login manager that does not answer in time, or a bus without one,
// with the locks it did get ended at once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "sim/shutdown_inhibitor.h"
#include "tests/e2e/processes.h"
#include "tests/e2e/stand_in_login_manager.h"

using namespace vorlane_sim;

namespace {

using namespace std::chrono_literals;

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
  StandInLoginManager loginManager(address_, {});
  ShutdownInhibitor inhibitor(*serverConnection_);

  ShutdownHold first = inhibitor.Hold({0, 1234, "group"});
  ShutdownHold second = inhibitor.Hold({3, 4077, ""});
  EXPECT_EQ(first.outcome, ShutdownHold::kHeld) << first.missing;
  EXPECT_EQ(second.outcome, ShutdownHold::kHeld) << second.missing;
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

  first.locks.reset();
  for (std::size_t call : {0, 1}) {
    EXPECT_TRUE(LockEndsWithin(calls[call].lockEnd, 10s)) << "the first flash's lock " << call;
  }
  for (std::size_t call : {2, 3}) {
    EXPECT_FALSE(LockEndsWithin(calls[call].lockEnd, 300ms)) << "the second's, still held";
  }
  second.locks.reset();
  for (std::size_t call : {2, 3}) {
    EXPECT_TRUE(LockEndsWithin(calls[call].lockEnd, 10s)) << "once the last flash has ended";
  }
}

// A flash that gets only one of its two locks is refused, and the one it got ends at once.
TEST_F(ShutdownInhibitorTest, AFullTableOfLocksRefusesTheFlash) {
  StandInLoginManager loginManager(address_, {.tableSize = 1});
  ShutdownInhibitor inhibitor(*serverConnection_);

  const ShutdownHold hold = inhibitor.Hold({0, 1234, "group"});
  EXPECT_EQ(hold.outcome, ShutdownHold::kRefused);
  EXPECT_EQ(hold.locks, nullptr);
  EXPECT_EQ(hold.missing,
            "org.freedesktop.DBus.Error.LimitsExceeded: Maximum number of inhibitors (1) reached, "
            "refusing further inhibitors.");
  const std::vector<InhibitCall> calls = loginManager.Calls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(LockEndsWithin(calls[0].lockEnd, 10s)) << "the lock it got";
}

TEST_F(ShutdownInhibitorTest, ALoginManagerThatDoesNotAnswerInTimeRefusesTheFlash) {
  StandInLoginManager loginManager(address_, {.answerAtOnce = false});
  ShutdownInhibitor inhibitor(*serverConnection_, 200ms);

  const ShutdownHold hold = inhibitor.Hold({0, 1234, ""});
  EXPECT_EQ(hold.outcome, ShutdownHold::kRefused);
  EXPECT_EQ(hold.missing, "the login manager did not answer within 200 ms");
  const std::vector<InhibitCall> calls = loginManager.Calls(2);
  ASSERT_EQ(calls.size(), 2u);
  loginManager.AnswerHeldCalls();
  for (const InhibitCall& call : calls) {
    EXPECT_TRUE(LockEndsWithin(call.lockEnd, 10s)) << "answered late: " << call.what;
  }
}

TEST_F(ShutdownInhibitorTest, ABusWithoutTheLoginManagerHasNoLockToGive) {
  ShutdownInhibitor inhibitor(*serverConnection_);

  const ShutdownHold hold = inhibitor.Hold({0, 1234, ""});
  EXPECT_EQ(hold.outcome, ShutdownHold::kNoLoginManager);
  EXPECT_EQ(hold.missing.rfind("org.freedesktop.DBus.Error.ServiceUnknown: ", 0), 0u)
      << hold.missing;
}

}  // namespace
