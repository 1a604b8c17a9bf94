// Anyone on the bus may address signals to the simulator's connection: its unique name is
// public. The simulator lets them go as they come, with the descriptors they carry, goes on
// serving, and logs no more than a bounded number of lines about them.
#include <sys/eventfd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include <sdbus-c++/sdbus-c++.h>

#include "tests/e2e/process_figures.h"
#include "tests/e2e/simulator_fixture.h"

using namespace quorvik;

namespace {

constexpr const char* kBusDriver = "org.freedesktop.DBus";
// Only stops a hang: the simulator reads the flood in a few seconds.
constexpr std::chrono::minutes kPatience{2};

std::string OwnerOf(sdbus::IConnection& connection, const std::string& name) {
  const auto driver = sdbus::createProxy(connection, kBusDriver, "/org/freedesktop/DBus");
  std::string owner;
  driver->callMethod("GetNameOwner")
      .onInterface(kBusDriver)
      .withArguments(name)
      .storeResultsTo(owner);
  return owner;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

using SignalsToTheSimulator = SimulatorTest;

// Under the address sanitizer freed memory is kept aside (its quarantine, 256 MiB by default)
// before it is used again, so a process that lets every message go still grows by that much.
#ifdef __SANITIZE_ADDRESS__
constexpr std::uint64_t kSanitizerQuarantine = 256u << 20;
#else
constexpr std::uint64_t kSanitizerQuarantine = 0;
#endif

TEST_F(SignalsToTheSimulator, NeitherStopNorSwellItNorFillItsLog) {
  Start(SmallFleet());
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  ASSERT_EQ(Server()->GetVersion(&major, &minor), S_OK);
  const pid_t simulator = Simulator().Pid();
  const ProcessFigures before = FiguresOf(simulator);

  const auto connection = sdbus::createSystemBusConnection();
  const std::string target = OwnerOf(*connection, "io.quorvik.ProgrammingServer");
  ASSERT_EQ(target.front(), ':');
  const auto sender = sdbus::createObject(*connection, "/org/freedesktop/DBus");
  const auto send = [&](const char* interface, const char* member,
                        const std::function<void(sdbus::Signal&)>& fill) {
    sdbus::Signal signal = sender->createSignal(interface, member);
    signal.setDestination(target);
    fill(signal);
    signal.send();
  };
  const sdbus::UnixFd carried(eventfd(0, EFD_CLOEXEC), sdbus::adopt_fd);
  ASSERT_TRUE(carried.isValid());
  const std::string mebibyte(1 << 20, 'x');
  // More descriptors than a process may hold, more messages than it could keep, more bytes than
  // it should, and a forged signal of the bus's that the simulator logs.
  constexpr int kForged = 2000;
  for (int i = 0; i < 3000; ++i) {
    send("io.quorvik.Flood", "Descriptor", [&](sdbus::Signal& signal) { signal << carried; });
  }
  for (int i = 0; i < 50000; ++i) {
    send("io.quorvik.Flood", "Empty", [](sdbus::Signal&) {});
  }
  for (int i = 0; i < 300; ++i) {
    send("io.quorvik.Flood", "Large", [&](sdbus::Signal& signal) { signal << mebibyte; });
  }
  for (int i = 0; i < kForged; ++i) {
    send(kBusDriver, "NameOwnerChanged",
         [&](sdbus::Signal& signal) { signal << target << target << std::string(); });
  }
  // Answered only once the simulator has read every signal before it: the bus keeps the order
  // of one connection's messages.
  const auto peer = sdbus::createProxy(*connection, target, "/");
  peer->callMethod("Ping").onInterface("org.freedesktop.DBus.Peer").withTimeout(kPatience);
  ASSERT_EQ(Server()->GetVersion(&major, &minor), S_OK);
  const ProcessFigures during = FiguresOf(simulator);

  EXPECT_EQ(Simulator().Pid(), simulator) << "the simulator had to be started again";
  EXPECT_LE(during.descriptors, before.descriptors + 2);
  EXPECT_LT(during.virtualBytes, before.virtualBytes + (32u << 20) + kSanitizerQuarantine);
  ICodeProgrammingInterface* programming = HoldBenchR7Group();
  ASSERT_NE(programming, nullptr);
  EXPECT_EQ(ProgramFlash(programming, MakeCodeBlock(8192, {1, 7, 3})).status, 0);
  const std::size_t logged = Occurrences(Simulator().Log(), "but only the bus can tell");
  EXPECT_GE(logged, 1u);
  EXPECT_LE(logged, 50u) << "of " << kForged << " forged signals";
}

}  // namespace
