// A test that talks to vorlane-sim through the proxies, on a private bus of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "server_steps/server_interfaces.h"
#include "tests/e2e/sim_bus.h"
#include "tests/e2e/simulator_log.h"
#include "tests/e2e/test_fleet.h"

class SimulatorTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Serves `fleet` with the state folder of this test and activates the server; with
  // `largestFileBytes`, the simulator can write no larger file.
  void Start(const nlohmann::json& fleet,
             std::optional<std::uintmax_t> largestFileBytes = std::nullopt);
  // A new simulator for the same fleet and state folder.
  void Restart();

  std::filesystem::path StateFolder() const { return folder_ / "state"; }
  quorvik::IServer* Server() const { return server_; }
  const LoggedSimulator& Simulator() const { return *simulator_; }

  // Code programming of the R7 #1234 of SmallFleet(), opened under identity 7.
  quorvik::ICodeProgrammingInterface* OpenBenchR7();
  // The same with the device's programming group acquired; nullptr when either fails.
  quorvik::ICodeProgrammingInterface* HoldBenchR7Group();
  // Each record of a detection, from the server as it is now.
  std::vector<std::vector<std::uint8_t>> DetectedRecords();

  // Keeps a reference until the test ends.
  template <typename Interface>
  Interface* Held(Interface* object) {
    if (object != nullptr) {
      held_.push_back(object);
    }
    return object;
  }

  TestFolder folder_;

 private:
  void Activate();
  void Stop();

  std::filesystem::path fleetFile_;
  std::unique_ptr<LoggedSimulator> simulator_;
  std::unique_ptr<SimBus> bus_;
  bool initialised_ = false;
  quorvik::IServer* server_ = nullptr;
  std::vector<IUnknown*> held_;
};

inline constexpr std::uint32_t kFlashAddress = 0x80400000;

struct Flash {
  HRESULT result;
  quorvik::ServerStatus status;
};

Flash ProgramFlash(quorvik::ICodeProgrammingInterface* programming, std::uint32_t address,
                   std::uint32_t length, const std::vector<std::uint8_t>& block);
// The whole block at the flash's address.
Flash ProgramFlash(quorvik::ICodeProgrammingInterface* programming,
                   const std::vector<std::uint8_t>& block);
// The status of acquiring the group with a fresh identifier; the call itself must succeed.
quorvik::ServerStatus AcquireGroup(quorvik::ICodeProgrammingInterface* programming,
                                   std::uint32_t tag);

std::uint16_t U16At(const std::vector<std::uint8_t>& bytes, std::size_t offset);
std::vector<std::uint8_t> BytesOf(SAFEARRAY* array);
SAFEARRAY* ByteArrayOf(const std::vector<std::uint8_t>& bytes);
