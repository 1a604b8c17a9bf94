// What the simulator keeps of each device in its state folder, when writing it fails and when
// a file there is damaged: the device in memory changes only with the disk, a failed write
// leaves nothing behind, and a damaged file costs its own device alone.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "tests/e2e/simulator_fixture.h"

using namespace quorvik;

namespace {

constexpr std::size_t kInfoLevelOffset = 84;
constexpr std::size_t kCodeVersionOffset = 160;
constexpr ServerStatus kNotStored = 0x0204;

std::array<std::uint16_t, 3> CodeVersionOf(const std::vector<std::uint8_t>& record) {
  return {U16At(record, kCodeVersionOffset), U16At(record, kCodeVersionOffset + 2),
          U16At(record, kCodeVersionOffset + 4)};
}

// A folder where the simulator writes a file: opening or renaming onto it fails.
void Obstruct(const std::filesystem::path& path) {
  std::filesystem::create_directories(path / "in-the-way");
}

using DeviceStateTest = SimulatorTest;

TEST_F(DeviceStateTest, AFlashWhoseStateCannotBeSavedFailsAndLeavesTheDeviceFree) {
  Start(SmallFleet());
  ICodeProgrammingInterface* programming = HoldBenchR7Group();
  ASSERT_NE(programming, nullptr);
  const std::vector<std::uint8_t> block = MakeCodeBlock(4096, {1, 7, 3});
  const std::filesystem::path stateFile = StateFolder() / "device-0.json.new";
  Obstruct(stateFile);

  Flash flash = ProgramFlash(programming, block);
  EXPECT_EQ(flash.result, S_OK);
  EXPECT_EQ(flash.status, kNotStored);
  EXPECT_EQ(CodeVersionOf(DetectedRecords()[0]), (std::array<std::uint16_t, 3>{1, 6, 0}));

  std::filesystem::remove_all(stateFile);
  flash = ProgramFlash(programming, block);
  EXPECT_EQ(flash.result, S_OK);
  EXPECT_EQ(flash.status, 0) << "the device is still taken by the flash that failed";
}

TEST_F(DeviceStateTest, AResetWhoseStateCannotBeSavedIsRefusedAndChangesNothing) {
  Start(SmallFleet());
  ICodeProgrammingInterface* programming = HoldBenchR7Group();
  ASSERT_NE(programming, nullptr);
  ASSERT_EQ(ProgramFlash(programming, MakeCodeBlock(4096, {1, 7, 3})).status, 0);
  const std::filesystem::path stateFile = StateFolder() / "device-0.json.new";
  Obstruct(stateFile);

  ServerStatus status = 0xFFFF;
  EXPECT_EQ(programming->RequestReset(&status), S_OK);
  EXPECT_EQ(status, kNotStored);
  EXPECT_EQ(CodeVersionOf(DetectedRecords()[0]), (std::array<std::uint16_t, 3>{1, 6, 0}))
      << "detection shows code that the state folder does not hold";

  std::filesystem::remove_all(stateFile);
  EXPECT_EQ(programming->RequestReset(&status), S_OK);
  EXPECT_EQ(status, 0);
  Restart();
  EXPECT_EQ(CodeVersionOf(DetectedRecords()[0]), (std::array<std::uint16_t, 3>{1, 7, 3}));
}

// A flash being written when the bus goes is cut short, as by a server that ends: the simulator
// ends at once instead of writing on for a client that can no longer hear the answer.
TEST_F(DeviceStateTest, AFlashCutShortByTheBusGoingLeavesTheDeviceWithoutCode) {
  nlohmann::json fleet = SmallFleet();
  fleet["devices"][0]["flashSeconds"] = 3600;
  Start(fleet);
  RunningProcess client({SIM_CLIENT, "flash", "1", "16", "1", "0x12345678", "5", "7"});
  ASSERT_EQ(client.ReadLine(), "held 0");
  ASSERT_TRUE(Simulator().WaitForLog("device 0: writing")) << Simulator().Log();

  Restart();
  EXPECT_NE(Simulator().Log().find(": flash cut short, the simulator stops\n"), std::string::npos)
      << "the simulator did not end by itself:\n"
      << Simulator().Log();
  const std::vector<std::uint8_t> record = DetectedRecords()[0];
  EXPECT_EQ(U16At(record, kInfoLevelOffset), 1000);
  EXPECT_EQ(CodeVersionOf(record), (std::array<std::uint16_t, 3>{0, 0, 0}));
  EXPECT_FALSE(std::filesystem::exists(StateFolder() / "device-0.block"));
}

struct FailedWrite {
  const char* name;
  std::function<void(const std::filesystem::path& state)> obstruct;
  std::optional<std::uintmax_t> largestFileBytes;
  std::function<void(const std::filesystem::path& state)> clear;
};

void PrintTo(const FailedWrite& write, std::ostream* out) {
  *out << write.name;
}

const FailedWrite kFailedWrites[] = {
    {"BlockCannotBeRenamedIntoPlace",
     [](const std::filesystem::path& state) { Obstruct(state / "device-0.block"); }, std::nullopt,
     [](const std::filesystem::path& state) {
       std::filesystem::remove_all(state / "device-0.block");
     }},
    {"BlockDoesNotFitAsOnAFullDisk", [](const std::filesystem::path&) {}, 32 * 1024,
     [](const std::filesystem::path&) {}},
};

class FailedBlockWrite : public SimulatorTest, public ::testing::WithParamInterface<FailedWrite> {};

TEST_P(FailedBlockWrite, LeavesNoTemporaryFileAndTheDeviceWithoutCode) {
  std::filesystem::create_directories(StateFolder());
  GetParam().obstruct(StateFolder());
  Start(SmallFleet(), GetParam().largestFileBytes);
  ICodeProgrammingInterface* programming = HoldBenchR7Group();
  ASSERT_NE(programming, nullptr);

  const Flash flash = ProgramFlash(programming, MakeCodeBlock(64 * 1024, {1, 7, 3}));
  EXPECT_EQ(flash.result, S_OK);
  EXPECT_EQ(flash.status, kNotStored);
  EXPECT_EQ(TemporaryFilesIn(StateFolder()), std::vector<std::string>{});
  const std::vector<std::uint8_t> record = DetectedRecords()[0];
  EXPECT_EQ(U16At(record, kInfoLevelOffset), 1000);
  EXPECT_EQ(CodeVersionOf(record), (std::array<std::uint16_t, 3>{0, 0, 0}));

  GetParam().clear(StateFolder());
  EXPECT_EQ(ProgramFlash(programming, MakeCodeBlock(8192, {1, 7, 3})).status, 0)
      << "the next flash fails too";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, FailedBlockWrite, ::testing::ValuesIn(kFailedWrites),
                         [](const ::testing::TestParamInfo<FailedWrite>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(DeviceStateTest, ADamagedStateFileCostsItsDeviceAlone) {
  const struct {
    const char* what;
    std::string content;  // empty: a folder in the file's place
  } damages[] = {
      {"no JSON", "{\"code\": "},
      {"a release number out of range",
       R"({"code": "flashed", "running": [1, 70000, 0], "pending": null, "flashing": false})"},
      {"a negative release number",
       R"({"code": "flashed", "running": [1, -1, 0], "pending": null, "flashing": false})"},
      {"a release number with a fraction",
       R"({"code": "flashed", "running": [1.5, 7, 3], "pending": null, "flashing": false})"},
      {"a release of two numbers",
       R"({"code": "flashed", "running": [1, 7], "pending": null, "flashing": false})"},
      {"a pending release out of range",
       R"({"code": "fleet", "pending": [1, 7, 65536], "flashing": false})"},
      {"an unknown code state", R"({"code": "elsewhere", "pending": null, "flashing": false})"},
      {"a flag that is no flag", R"({"code": "fleet", "pending": null, "flashing": "no"})"},
      {"a missing field", R"({"code": "fleet", "pending": null})"},
      {"a folder in its place", ""},
  };
  std::filesystem::create_directories(StateFolder());
  Start(SmallFleet());
  const std::filesystem::path damaged = StateFolder() / "device-1.json";
  for (const auto& damage : damages) {
    std::filesystem::remove_all(damaged);
    if (damage.content.empty()) {
      Obstruct(damaged);
    } else {
      WriteTextFile(damaged, damage.content);
    }
    Restart();
    ASSERT_NE(Server(), nullptr) << damage.what << ": the simulator did not start";
    const auto records = DetectedRecords();
    ASSERT_EQ(records.size(), 3u) << damage.what;
    EXPECT_EQ(U16At(records[1], kInfoLevelOffset), 1000) << damage.what;
    EXPECT_EQ(CodeVersionOf(records[1]), (std::array<std::uint16_t, 3>{0, 0, 0})) << damage.what;
    for (const std::size_t intact : {0u, 2u}) {
      EXPECT_EQ(CodeVersionOf(records[intact]), (std::array<std::uint16_t, 3>{1, 6, 0}))
          << damage.what;
    }
  }
  EXPECT_NE(Simulator().Log().find(damaged.string() + ": damaged"), std::string::npos)
      << Simulator().Log();
}

}  // namespace
