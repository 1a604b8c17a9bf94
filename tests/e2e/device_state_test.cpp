// What the simulator keeps of each device in its state folder, when writing it fails and when
// a file there is damaged: the device in memory changes only with the disk, a failed write
// leaves nothing behind, and a damaged file costs its own device alone.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "tests/e2e/simulator_fixture.h"

using namespace quorvik;

namespace {

// Drives the simulator through flashes, resets and restarts while its state folder is obstructed,
// damaged or rearranged, and checks what each device then reports. A test usually starts a small
// fleet, holds a programming group and flashes a block. It then reads the result back from the
// detected records, at the byte offsets given here. Restart makes the simulator read its folder
// again, so what is seen after it comes from the disk and not from memory. Most failures are
// expected in the status, while the call itself still returns S_OK.
constexpr std::size_t kInfoLevelOffset = 84;
constexpr std::size_t kCodeVersionOffset = 160;
constexpr ServerStatus kNotStored = 0x0204;

std::array<std::uint16_t, 3> CodeVersionOf(const std::vector<std::uint8_t>& record) {
  return {U16At(record, kCodeVersionOffset), U16At(record, kCodeVersionOffset + 2),
          U16At(record, kCodeVersionOffset + 4)};
}

// A folder where the simulator writes a file: opening or renaming onto it fails.
void Obstruct(const std::filesystem::path& path) {
  // The inner folder matters: it keeps the outer one from being empty, and the simulator clears an
  // empty folder out of its way but leaves a filled one. Missing parents are made as well, so this
  // also works before the first start.
  std::filesystem::create_directories(path / "in-the-way");
}

using DeviceStateTest = SimulatorTest;

TEST_F(DeviceStateTest, AFlashWhoseStateCannotBeSavedFailsAndLeavesTheDeviceFree) {
  Start(SmallFleet());
  ICodeProgrammingInterface* programming = HoldBenchR7Group();
  ASSERT_NE(programming, nullptr);
  const std::vector<std::uint8_t> block = MakeCodeBlock(4096, {1, 7, 3});
  // The state goes to this temporary name first, so obstructing it makes the save fail while the
  // state file itself stays as it was.
  const std::filesystem::path stateFile = StateFolder() / "device-R7-1234.json.new";
  Obstruct(stateFile);

  Flash flash = ProgramFlash(programming, block);
  EXPECT_EQ(flash.result, S_OK);
  EXPECT_EQ(flash.status, kNotStored);
  // The failed flash must leave the fleet's release 1.6.0 showing, not the 1.7.3 of the block.
  EXPECT_EQ(CodeVersionOf(DetectedRecords()[0]), (std::array<std::uint16_t, 3>{1, 6, 0}));

  std::filesystem::remove_all(stateFile);
  // The same call again, with the obstacle gone, shows that the failure did not keep the device
  // reserved.
  flash = ProgramFlash(programming, block);
  EXPECT_EQ(flash.result, S_OK);
  EXPECT_EQ(flash.status, 0) << "the device is still taken by the flash that failed";
}

TEST_F(DeviceStateTest, AResetWhoseStateCannotBeSavedIsRefusedAndChangesNothing) {
  Start(SmallFleet());
  ICodeProgrammingInterface* programming = HoldBenchR7Group();
  ASSERT_NE(programming, nullptr);
  // The flash is stored before the obstacle is put up, so the reset is the step that fails. Until
  // a reset succeeds, the device goes on showing 1.6.0.
  ASSERT_EQ(ProgramFlash(programming, MakeCodeBlock(4096, {1, 7, 3})).status, 0);
  const std::filesystem::path stateFile = StateFolder() / "device-R7-1234.json.new";
  Obstruct(stateFile);

  // Begins at a value no check here expects, so a call that leaves the status unwritten cannot
  // pass.
  ServerStatus status = 0xFFFF;
  EXPECT_EQ(programming->RequestReset(&status), S_OK);
  EXPECT_EQ(status, kNotStored);
  EXPECT_EQ(CodeVersionOf(DetectedRecords()[0]), (std::array<std::uint16_t, 3>{1, 6, 0}))
      << "detection shows code that the state folder does not hold";

  std::filesystem::remove_all(stateFile);
  EXPECT_EQ(programming->RequestReset(&status), S_OK);
  EXPECT_EQ(status, 0);
  // Without the restart, 1.7.3 could come from memory alone. After it, the release must have been
  // read from the state folder.
  Restart();
  EXPECT_EQ(CodeVersionOf(DetectedRecords()[0]), (std::array<std::uint16_t, 3>{1, 7, 3}));
}

// A flash being written when the bus goes is cut short, as by a server that ends: the simulator
// ends at once instead of writing on for a client that can no longer hear the answer.
TEST_F(DeviceStateTest, AFlashCutShortByTheBusGoingLeavesTheDeviceWithoutCode) {
  nlohmann::json fleet = SmallFleet();
  // An hour is far longer than the test runs, so the flash is certain to be still under way when
  // the bus goes.
  fleet["devices"][0]["flashSeconds"] = 3600;
  Start(fleet);
  // The flash runs in a process of its own, since the call does not return while the device is
  // being written and this test has to go on to the restart.
  RunningProcess client({SIM_CLIENT, "flash", "1", "16", "1", "0x12345678", "5", "7"});
  ASSERT_EQ(client.ReadLine(), "held 0");
  // Restarting before this line is logged could stop the simulator ahead of the writing, and there
  // would be no flash to cut short.
  ASSERT_TRUE(Simulator().WaitForLog("device 0: writing")) << Simulator().Log();

  Restart();
  // The log reaches back over the restart, so the last words of the stopped simulator are still in
  // it.
  EXPECT_NE(Simulator().Log().find(": flash cut short, the simulator stops\n"), std::string::npos)
      << "the simulator did not end by itself:\n"
      << Simulator().Log();
  const std::vector<std::uint8_t> record = DetectedRecords()[0];
  // In these tests an info level of 1000 goes with the release {0, 0, 0}: together they show a
  // device that has lost its code.
  EXPECT_EQ(U16At(record, kInfoLevelOffset), 1000);
  EXPECT_EQ(CodeVersionOf(record), (std::array<std::uint16_t, 3>{0, 0, 0}));
  EXPECT_FALSE(std::filesystem::exists(StateFolder() / "device-R7-1234.block"));
}

// One way to make the writing of a block fail. obstruct runs before the simulator starts,
// largestFileBytes is handed to Start, where no value means no limit, and clear takes the obstacle
// away before the second flash.
struct FailedWrite {
  const char* name;
  std::function<void(const std::filesystem::path& state)> obstruct;
  std::optional<std::uintmax_t> largestFileBytes;
  std::function<void(const std::filesystem::path& state)> clear;
};

// googletest finds this by its name and prints a failing case by it. Without it, the report would
// show the raw bytes of the struct.
void PrintTo(const FailedWrite& write, std::ostream* out) {
  *out << write.name;
}

// The second case has nothing to clear because its limit stays in force: 32 KiB stops the first
// block of 64 KiB, but lets the second one of 8 KiB through.
const FailedWrite kFailedWrites[] = {
    {"BlockCannotBeRenamedIntoPlace",
     [](const std::filesystem::path& state) { Obstruct(state / "device-R7-1234.block"); },
     std::nullopt,
     [](const std::filesystem::path& state) {
       std::filesystem::remove_all(state / "device-R7-1234.block");
     }},
    {"BlockDoesNotFitAsOnAFullDisk", [](const std::filesystem::path&) {}, 32 * 1024,
     [](const std::filesystem::path&) {}},
};

class FailedBlockWrite : public SimulatorTest, public ::testing::WithParamInterface<FailedWrite> {};

TEST_P(FailedBlockWrite, LeavesNoTemporaryFileAndTheDeviceWithoutCode) {
  // The folder has to exist before the simulator does, as the obstacle is put into it ahead of the
  // start.
  std::filesystem::create_directories(StateFolder());
  GetParam().obstruct(StateFolder());
  Start(SmallFleet(), GetParam().largestFileBytes);
  ICodeProgrammingInterface* programming = HoldBenchR7Group();
  ASSERT_NE(programming, nullptr);

  const Flash flash = ProgramFlash(programming, MakeCodeBlock(64 * 1024, {1, 7, 3}));
  EXPECT_EQ(flash.result, S_OK);
  EXPECT_EQ(flash.status, kNotStored);
  // What was written of the block before the failure must be gone too, or each failed flash would
  // leave a piece behind.
  EXPECT_EQ(TemporaryFilesIn(StateFolder()), std::vector<std::string>{});
  const std::vector<std::uint8_t> record = DetectedRecords()[0];
  EXPECT_EQ(U16At(record, kInfoLevelOffset), 1000);
  // Unlike a flash whose state cannot be saved at the outset, this one fails while the block is
  // being written, and the old release 1.6.0 is no longer there to fall back on.
  EXPECT_EQ(CodeVersionOf(record), (std::array<std::uint16_t, 3>{0, 0, 0}));

  GetParam().clear(StateFolder());
  EXPECT_EQ(ProgramFlash(programming, MakeCodeBlock(8192, {1, 7, 3})).status, 0)
      << "the next flash fails too";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, FailedBlockWrite, ::testing::ValuesIn(kFailedWrites),
                         [](const ::testing::TestParamInfo<FailedWrite>& info) {
                           // Names the case in the test's full name, so it must be unique and hold
                           // nothing but letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// What anyone with a hand in the state folder may put at a device's file or its temporary: the
// simulator starts and answers, follows no link, waits on no pipe, and the next flash and reset
// put regular files in place. A folder that is not empty is left to the administrator, named in
// the log; the device is free for the next flash once it is gone.
TEST_F(DeviceStateTest, WhatIsFoundInPlaceOfADevicesFilesIsNeitherFollowedNorWaitedOn) {
  const auto fifo = [](const std::filesystem::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); };
  // The link leads to a file with a well-formed state of release 9.9.9. Reading through it would
  // show that release, and writing through it would change the file, so both mistakes are caught
  // below.
  const auto link = [this](const std::filesystem::path& at) {
    std::filesystem::create_symlink(folder_ / "outside", at);
  };
  const auto emptyFolder = [](const std::filesystem::path& at) {
    std::filesystem::create_directory(at);
  };
  const struct {
    const char* what;
    const char* name;
    std::function<void(const std::filesystem::path&)> put;
    // True where the obstacle is at a temporary or at the block: the state file is then merely
    // absent and the device shows the fleet's 1.6.0. False where the state file itself is unusable
    // and the device comes up without code.
    bool startsWithCode;
  } obstructions[] = {
      {"a pipe as the state file", "device-R7-1234.json", fifo, false},
      {"a link as the state file", "device-R7-1234.json", link, false},
      {"an empty folder as the state file", "device-R7-1234.json", emptyFolder, false},
      {"a pipe as the state file's temporary", "device-R7-1234.json.new", fifo, true},
      {"a link as the state file's temporary", "device-R7-1234.json.new", link, true},
      {"an empty folder as the block's temporary", "device-R7-1234.block.new", emptyFolder, true},
      {"a pipe as the block", "device-R7-1234.block", fifo, true},
      {"an empty folder as the block", "device-R7-1234.block", emptyFolder, true},
  };
  const std::string outside =
      R"({"code": "flashed", "running": [9, 9, 9], "pending": null, "flashing": false})";
  std::filesystem::create_directories(StateFolder());
  Start(SmallFleet());
  for (const auto& obstruction : obstructions) {
    // Each case begins with an empty folder, so that files from the flash before it cannot hide
    // what the obstacle does.
    std::filesystem::remove_all(StateFolder());
    std::filesystem::create_directories(StateFolder());
    WriteTextFile(folder_ / "outside", outside);
    const std::filesystem::path at = StateFolder() / obstruction.name;
    obstruction.put(at);
    Restart();
    EXPECT_EQ(CodeVersionOf(DetectedRecords()[0]),
              (obstruction.startsWithCode ? std::array<std::uint16_t, 3>{1, 6, 0}
                                          : std::array<std::uint16_t, 3>{0, 0, 0}))
        << obstruction.what;
    ICodeProgrammingInterface* programming = HoldBenchR7Group();
    ASSERT_NE(programming, nullptr) << obstruction.what;
    // Flash and reset together write the block and the state anew, which is what has to replace
    // the obstacle with regular files.
    EXPECT_EQ(ProgramFlash(programming, MakeCodeBlock(4096, {1, 7, 3})).status, 0)
        << obstruction.what;
    ServerStatus status = 0xFFFF;
    EXPECT_EQ(programming->RequestReset(&status), S_OK);
    EXPECT_EQ(status, 0) << obstruction.what;
    EXPECT_EQ(CodeVersionOf(DetectedRecords()[0]), (std::array<std::uint16_t, 3>{1, 7, 3}))
        << obstruction.what;
    // Compared byte for byte, since a write through the link would leave the folder looking right
    // and show up only here.
    EXPECT_EQ(ReadBytes(folder_ / "outside"),
              std::vector<std::uint8_t>(outside.begin(), outside.end()))
        << obstruction.what;
    for (const char* file : {"device-R7-1234.json", "device-R7-1234.block"}) {
      EXPECT_TRUE(
          std::filesystem::is_regular_file(std::filesystem::symlink_status(StateFolder() / file)))
          << obstruction.what << ": " << file;
    }
    EXPECT_EQ(TemporaryFilesIn(StateFolder()), std::vector<std::string>{}) << obstruction.what;
  }
}

TEST_F(DeviceStateTest, AFolderThatIsNotEmptyInPlaceOfADevicesFileIsNamedAndLeft) {
  Start(SmallFleet());
  ICodeProgrammingInterface* programming = HoldBenchR7Group();
  ASSERT_NE(programming, nullptr);
  // One name is the block's final place, the other the temporary of the state file, so both kinds
  // of write meet a filled folder.
  for (const char* name : {"device-R7-1234.block", "device-R7-1234.json.new"}) {
    const std::filesystem::path at = StateFolder() / name;
    Obstruct(at);
    EXPECT_EQ(ProgramFlash(programming, MakeCodeBlock(4096, {1, 7, 3})).status, kNotStored) << name;
    // The simulator must not empty the folder to make room: what it holds may belong to someone.
    EXPECT_TRUE(std::filesystem::exists(at / "in-the-way")) << name;
    EXPECT_NE(Simulator().Log().find(at.string() + ": a folder is in the way and must be removed"),
              std::string::npos)
        << Simulator().Log();
    std::filesystem::remove_all(at);
    // The device must be free again at once, without a restart. This also puts files back in place
    // before the next name is tried.
    EXPECT_EQ(ProgramFlash(programming, MakeCodeBlock(4096, {1, 7, 3})).status, 0) << name;
  }
}

// A fleet's devices in another order, one left out, then back: what a device shows follows the
// device, wherever the fleet lists it.
TEST_F(DeviceStateTest, AFleetChangeShowsEachDeviceOnlyWhatItReceived) {
  const nlohmann::json first = SmallFleet();
  Start(first);
  ICodeProgrammingInterface* programming = HoldBenchR7Group();
  ASSERT_NE(programming, nullptr);
  // Device 0 gets 1.7.3, running after the reset, while the others keep 1.6.0, so the release
  // tells which device a record belongs to.
  ASSERT_EQ(ProgramFlash(programming, MakeCodeBlock(4096, {1, 7, 3})).status, 0);
  ServerStatus status = 0xFFFF;
  ASSERT_EQ(programming->RequestReset(&status), S_OK);
  ASSERT_EQ(status, 0);
  const std::array<std::uint16_t, 3> fleetCode{1, 6, 0}, flashed{1, 7, 3};

  const struct {
    const char* what;
    // Places in the first fleet, in the order the new one lists them, and shown follows that new
    // order. With {1, 2, 0} the flashed device comes last, so 1.7.3 is expected at index 2.
    std::vector<std::size_t> devicesOfFirst;
    std::vector<std::array<std::uint16_t, 3>> shown;
  } fleets[] = {
      {"reordered", {1, 2, 0}, {fleetCode, fleetCode, flashed}},
      {"without the flashed device", {2, 1}, {fleetCode, fleetCode}},
      {"the first again", {0, 1, 2}, {flashed, fleetCode, fleetCode}},
  };
  for (const auto& fleet : fleets) {
    nlohmann::json changed = first;
    changed["devices"] = nlohmann::json::array();
    for (const std::size_t device : fleet.devicesOfFirst) {
      changed["devices"].push_back(first["devices"][device]);
    }
    WriteFleet(folder_, changed);
    Restart();
    const auto records = DetectedRecords();
    ASSERT_EQ(records.size(), fleet.shown.size()) << fleet.what;
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(CodeVersionOf(records[i]), fleet.shown[i]) << fleet.what << ", device " << i;
    }
  }
  const std::string log = Simulator().Log();
  const std::string unowned =
      (StateFolder() / "device-R7-1234.json").string() + ": of no device of this fleet";
  EXPECT_NE(log.find(unowned), std::string::npos) << log;
  // The first and last place found are the same when the line occurs once. It comes from the one
  // fleet that lacks the device, and the log covers all the restarts.
  EXPECT_EQ(log.find(unowned), log.rfind(unowned)) << "logged more than once: " << log;
}

// Files named by a place in the fleet cannot say which device they were written for: they are
// not used, and not removed.
TEST_F(DeviceStateTest, StateNamedByAPlaceInTheFleetIsLeftAndLogged) {
  std::filesystem::create_directories(StateFolder());
  const std::filesystem::path byPlace = StateFolder() / "device-0.json";
  // A well-formed state with another release than the fleet's: if it were used, device 0 would
  // show 1.7.3 instead of 1.6.0.
  const std::string flashed =
      R"({"code": "flashed", "running": [1, 7, 3], "pending": null, "flashing": false})";
  WriteTextFile(byPlace, flashed);
  Start(SmallFleet());
  EXPECT_EQ(CodeVersionOf(DetectedRecords()[0]), (std::array<std::uint16_t, 3>{1, 6, 0}));
  EXPECT_NE(Simulator().Log().find(byPlace.string() + ": named by a place in the fleet"),
            std::string::npos)
      << Simulator().Log();
  EXPECT_EQ(ReadBytes(byPlace), std::vector<std::uint8_t>(flashed.begin(), flashed.end()));
}

TEST_F(DeviceStateTest, ADamagedStateFileCostsItsDeviceAlone) {
  // Each text is meant to have one thing wrong, so that a check gone missing shows under its own
  // name. The bounds are those of 16 bits: 65536 is the first number that no longer fits.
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
  // This file belongs to the second device of the fleet, so there is an intact neighbour on either
  // side of it.
  const std::filesystem::path damaged = StateFolder() / "device-R9-4077.json";
  for (const auto& damage : damages) {
    std::filesystem::remove_all(damaged);
    if (damage.content.empty()) {
      Obstruct(damaged);
    } else {
      WriteTextFile(damaged, damage.content);
    }
    Restart();
    // Stops here if the simulator is not up, as the detection that follows needs a server to ask.
    ASSERT_NE(Server(), nullptr) << damage.what << ": the simulator did not start";
    const auto records = DetectedRecords();
    ASSERT_EQ(records.size(), 3u) << damage.what;
    // A damaged file must not be read as a fresh device: that would show 1.6.0, a release the
    // device may no longer hold.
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
