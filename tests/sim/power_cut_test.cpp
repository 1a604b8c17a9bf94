// A power cut at each step of writing the state folder in turn: a child process takes a flash or
// a reset and ends at step N, before the step is taken; a simulator started on the folder then
// shows every device as it was before or as it is after (or, for a flash, without code, as an
// interrupted flash leaves it), and the next flash and reset work.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "sim/code_block_check.h"
#include "sim/device_state_machine.h"
#include "sim/device_status.h"
#include "tests/e2e/test_fleet.h"
#include "tests/support/cut_short.h"

using namespace vorlane_sim;

namespace {

// What a device shows and holds, to compare: its code, running release, pending release and,
// with a pending release, the release of the block it would start.
using Shown = std::tuple<DeviceState::Code, std::optional<std::vector<std::uint16_t>>,
                         std::optional<std::vector<std::uint16_t>>>;

std::vector<std::uint16_t> Numbers(const wire::ReleaseNumber& release) {
  return {release.major, release.minor, release.patch};
}

Shown ShownOf(const DeviceState& state) {
  return {state.code,
          state.code == DeviceState::Code::Flashed ? std::optional(Numbers(state.running))
                                                   : std::nullopt,
          state.pending ? std::optional(Numbers(*state.pending)) : std::nullopt};
}

const std::string kClient = ":1.7";

void FlashAndReset(DeviceStateMachine& devices, std::size_t device, Release release, bool reset) {
  ASSERT_EQ(devices.AcquireGroup(device, kClient, "group").status, kAccepted);
  ASSERT_EQ(devices.ClaimForFlash(device, kClient, kAccepted), kAccepted);
  ASSERT_EQ(devices.BeginWriting(device), kAccepted);
  ASSERT_EQ(devices.FinishWriting(device, MakeCodeBlock(4096, release)), kAccepted);
  if (reset) {
    ASSERT_EQ(devices.Reset(device, kClient), kAccepted);
  }
}

struct Operation {
  const char* name;
  // Brings the folder to where the operation starts.
  std::function<void(DeviceStateMachine&)> before;
  std::function<void(DeviceStateMachine&)> operation;
  // What device 0 may show after a cut; device 1 is never touched.
  std::vector<Shown> allowed;
};

void PrintTo(const Operation& operation, std::ostream* out) {
  *out << operation.name;
}

const Shown kFleetCode{DeviceState::Code::Fleet, std::nullopt, std::nullopt};
const Shown kNoCode{DeviceState::Code::None, std::nullopt, std::nullopt};

// Takes `operation` from where `before` brings the folder, cut short before step `cutAt`.
int TakeCutShort(const Operation& operation, const Fleet& fleet, const std::filesystem::path& state,
                 int cutAt) {
  {
    DeviceStateMachine devices(fleet, StateFolder(state));
    operation.before(devices);
  }
  return RunCutShort(cutAt, [&] {
    DeviceStateMachine devices(fleet, StateFolder(state));
    operation.operation(devices);
  });
}

using PowerCut = ::testing::TestWithParam<Operation>;

TEST_P(PowerCut, AtEachStepLeavesEveryDeviceBeforeOrAfterAndTheNextFlashWorks) {
  const Operation& operation = GetParam();
  int steps = 0;
  {
    const TestFolder folder;
    steps =
        TakeCutShort(operation, LoadFleet(WriteFleet(folder, SmallFleet())), folder / "state", -1);
    ASSERT_GT(steps, 0) << operation.name;
    ASSERT_NE(steps, kCutShort);
  }
  // The last round cuts nothing: the operation's own end.
  for (int cut = 0; cut <= steps; ++cut) {
    const TestFolder folder;
    const Fleet fleet = LoadFleet(WriteFleet(folder, SmallFleet()));
    const std::filesystem::path state = folder / "state";
    ASSERT_EQ(TakeCutShort(operation, fleet, state, cut), cut < steps ? kCutShort : steps)
        << operation.name << ", step " << cut;

    const StateFolder restarted(state);
    const SavedState cutShort = restarted.Load(fleet.devices[0]);
    EXPECT_EQ(cutShort.damage, "") << operation.name << ", step " << cut;
    const Shown shown = ShownOf(cutShort.state);
    EXPECT_NE(std::find(operation.allowed.begin(), operation.allowed.end(), shown),
              operation.allowed.end())
        << operation.name << ", cut before step " << cut << " of " << steps;
    if (const auto& pending = std::get<2>(shown)) {
      const std::vector<std::uint8_t> block = ReadBytes(restarted.BlockFile(fleet.devices[0]));
      EXPECT_EQ(Numbers(ReleaseOfBlock(block)), *pending)
          << operation.name << ", step " << cut << ": the block is not the release pending";
    }
    EXPECT_EQ(ShownOf(restarted.Load(fleet.devices[1]).state), kFleetCode);

    DeviceStateMachine devices(fleet, StateFolder(state));
    FlashAndReset(devices, 0, {2, 0, 0}, true);
    EXPECT_EQ(
        ShownOf(restarted.Load(fleet.devices[0]).state),
        (Shown{DeviceState::Code::Flashed, std::vector<std::uint16_t>{2, 0, 0}, std::nullopt}))
        << operation.name << ", step " << cut << ": the next flash";
    EXPECT_EQ(TemporaryFilesIn(state), std::vector<std::string>{});
  }
}

const Operation kOperations[] = {
    {"FirstFlash",
     [](DeviceStateMachine&) {},
     [](DeviceStateMachine& devices) {
       FlashAndReset(devices, 0, {1, 7, 3}, false);
     },
     {kFleetCode,
      kNoCode,
      {DeviceState::Code::Fleet, std::nullopt, std::vector<std::uint16_t>{1, 7, 3}}}},
    {"FlashOverFlashedCode",
     [](DeviceStateMachine& devices) {
       FlashAndReset(devices, 0, {1, 7, 3}, true);
     },
     [](DeviceStateMachine& devices) {
       FlashAndReset(devices, 0, {1, 8, 0}, false);
     },
     {{DeviceState::Code::Flashed, std::vector<std::uint16_t>{1, 7, 3}, std::nullopt},
      kNoCode,
      {DeviceState::Code::Flashed, std::vector<std::uint16_t>{1, 7, 3},
       std::vector<std::uint16_t>{1, 8, 0}}}},
    {"Reset",
     [](DeviceStateMachine& devices) {
       FlashAndReset(devices, 0, {1, 7, 3}, false);
     },
     [](DeviceStateMachine& devices) {
       ASSERT_EQ(devices.AcquireGroup(0, kClient, "group").status, kAccepted);
       ASSERT_EQ(devices.Reset(0, kClient), kAccepted);
     },
     {{DeviceState::Code::Fleet, std::nullopt, std::vector<std::uint16_t>{1, 7, 3}},
      {DeviceState::Code::Flashed, std::vector<std::uint16_t>{1, 7, 3}, std::nullopt}}},
};

INSTANTIATE_TEST_SUITE_P(EveryOperation, PowerCut, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
