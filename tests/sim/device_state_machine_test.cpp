// The device store's rule of one writer at a time for each device's files: once a flash has
// claimed a device, only the flash's own steps replace its files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim/device_state_machine.h"
#include "sim/device_status.h"
#include "tests/e2e/test_fleet.h"

using namespace vorlane_sim;

namespace {

// The file's inode, which a replacement changes; 0 when there is no file.
ino_t InodeOf(const std::filesystem::path& file) {
  struct stat status {};
  return stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

void ClaimForFlash(DeviceStateMachine& devices) {
  ASSERT_EQ(devices.AcquireGroup(0, ":1.7", "group").status, kAccepted);
  ASSERT_EQ(devices.ClaimForFlash(0, ":1.7", kAccepted), kAccepted);
}

TEST(DeviceStateMachine, AnInterruptionIsWrittenOnlyForADeviceThatNoFlashHasClaimed) {
  const struct {
    const char* what;
    std::function<void(DeviceStateMachine&)> flashSoFar;
    bool written;
  } cases[] = {
      {"no flash", [](DeviceStateMachine&) {}, true},
      {"a flash has claimed the device", ClaimForFlash, false},
      {"a flash is being written",
       [](DeviceStateMachine& devices) {
         ClaimForFlash(devices);
         ASSERT_EQ(devices.BeginWriting(0), kAccepted);
       },
       false},
  };
  for (const auto& moment : cases) {
    const TestFolder folder;
    Fleet fleet;
    fleet.devices.resize(1);
    DeviceStateMachine devices(fleet, StateFolder(folder.Path()));
    moment.flashSoFar(devices);
    const std::filesystem::path file = StateFolder(folder.Path()).StateFile(fleet.devices[0]);
    const ino_t before = InodeOf(file);

    devices.MarkInterrupted(0);
    EXPECT_EQ(InodeOf(file) != before, moment.written) << moment.what;
    if (moment.written) {
      EXPECT_EQ(StateFolder(folder.Path()).Load(fleet.devices[0]).state.code,
                DeviceState::Code::None)
          << moment.what;
    }
  }
}

}  // namespace
