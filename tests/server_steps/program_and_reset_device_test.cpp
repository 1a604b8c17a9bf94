#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "image/block_crc.h"
#include "platform/uuid.h"
#include "run_end/run_record.h"
#include "server_steps/access_identity.h"
#include "server_steps/code_programming.h"
#include "tests/image/code_block_fixture.h"
#include "tests/image/crc32_bzip2.h"
#include "tests/server_steps/key_file_directory.h"
#include "tests/server_steps/link_seams.h"
#include "tests/server_steps/server_test_support.h"
#include "tests/support/fakes.h"
#include "tests/support/journal_fields.h"
#include "tests/support/run_harness.h"
#include "wire/group_id.h"
#include "wire/journal_record.h"

using namespace quorvik;
using namespace quorvik::image;

namespace {

constexpr std::int64_t kRunTime = 1'780'000'000;
// The programmed time is a four-byte little-endian word at this offset, bytes 52 to 55.
constexpr std::size_t kProgrammedTimeOffset = 52;
// Printed without a line break before the step runs, so either its result or the message that ends
// the run completes the line.
constexpr char kFlashText[] = "Code flash program ... ";
constexpr char kResetText[] = "Reset request ... ";

// What the console shows from the message on when a run ends early.
std::string Ending(const std::string& message) {
  return message + "\nPress space to exit\n";
}

// Built once and shared as the unstamped reference; tests work on copies because programming
// changes the block in place.
const std::vector<std::uint8_t>& BlockFor4_28() {
  static const std::vector<std::uint8_t> block = ValidCodeBlock(kCarriedBlockLength);
  return block;
}

class ProgramAndResetDeviceTest : public ServerStepTest {
 protected:
  void SetUp() override {
    ServerStepTest::SetUp();
    BuildCrcTable();
    SetFakeCalendarTime(kRunTime);
    // 250'000 ticks at 1'000'000 ticks a second give the 0.250 seconds in the expected output.
    SetFakePerformanceCounter(1'000'000, 250'000);
    ForgetArraysDestroyed();
    // Undoes the stamp of the previous test's run, which changed that test's own copy, by starting
    // from the reference again.
    block = BlockFor4_28();
  }
  void TearDown() override {
    // The switches belong to the whole executable; one left on would make later tests fail.
    RefuseArrayCreation(false);
    FailBlockCheck(false);
    FailUuidCreation(false);
    ServerStepTest::TearDown();
  }

  RunEnd Program(const DeviceFields& device = {}, std::uint16_t identityId = 77) {
    // The image points into `block` and owns nothing, so the stamp shows up in `block` and the
    // vector must not be resized during the run.
    CodeImage image{block.data(), static_cast<std::uint32_t>(block.size())};
    return RunUntilEnd(
        [&] { ProgramAndResetDevice(fake.server(), MakeRecord(device), identityId, image); });
  }

  // A device of the keyed domain, with a key file of `content` and `mode`.
  RunEnd ProgramKeyed(const std::string& content, mode_t mode) {
    // Lives until the function returns, so the relative key path leads to this file while Program
    // runs.
    const KeyFileDirectory keyDirectory;
    keyDirectory.Write(content, mode);
    DeviceFields keyed;
    keyed.accessDomain = wire::kKeyedAccessDomain;
    // Passes identity 0, as the keyed open takes a key and no identity.
    return Program(keyed, 0);
  }

  std::vector<std::uint8_t> block;
};

TEST_F(ProgramAndResetDeviceTest, OpensUnderTheIdentityFlashesTheStampedBlockAndResets) {
  DeviceFields device;
  device.accessDomain = 3;
  const RunEnd end = Program(device, 77);
  EXPECT_FALSE(end.ended) << end.output;
  EXPECT_EQ(end.output,
            "Code flash program ... complete (0.250secs)\nReset request ... accepted\n");
  // Fatal on a mismatch, because the checks below index the calls by position.
  ASSERT_EQ(fake.operations(), (std::vector<std::string>{"OpenDevice", "OpenCodeProgramming",
                                                         "AcquireProgrammingGroup",
                                                         "ProgramCodeFlash", "RequestReset"}));
  EXPECT_EQ(fake.calls()[0].arguments,
            (std::vector<std::uint64_t>{0x11223344, 0x55667788, 0x99AA}));
  // The device's access domain and the identity id passed to Program reach the open call
  // unchanged.
  EXPECT_EQ(fake.calls()[1].arguments, (std::vector<std::uint64_t>{3, 77}));
  EXPECT_EQ(fake.calls()[2].arguments, (std::vector<std::uint64_t>{0xCAFEF00D}));
  EXPECT_EQ(fake.calls()[3].arguments,
            (std::vector<std::uint64_t>{0x80400000, kCarriedBlockLength}));
  EXPECT_FALSE(fake.WasCalled("OpenCodeProgrammingByKey"));
}

TEST_F(ProgramAndResetDeviceTest, HandsTheServerTheWholeStampedBlockThatVerifies) {
  Program();
  ASSERT_TRUE(fake.flashDataSeen.has_value());
  const FlashDataSeen& seen = *fake.flashDataSeen;
  EXPECT_EQ(seen.elementType, VT_UI1);
  EXPECT_EQ(seen.lowerBound, 0);
  EXPECT_EQ(seen.elementCount, kCarriedBlockLength);
  // The fake read the lock count during the call, so it shows the state while the data was in use,
  // not after.
  EXPECT_GE(seen.locks, 1u) << "the data must stay locked while the server reads it";
  EXPECT_EQ(LittleEndianAt(seen.bytes, kProgrammedTimeOffset), kRunTime);
  EXPECT_EQ(
      BlockCrc(reinterpret_cast<const std::uint32_t*>(seen.bytes.data()), kCarriedBlockLength / 4),
      0u);
  EXPECT_TRUE(CarriesCrc32Bzip2(seen.bytes));
  // The block is stamped in place, and only the time and checksum word change.
  EXPECT_EQ(seen.bytes, block);
  // Puts the reference's time and final checksum word back into a copy of what the server saw. If
  // the result equals the reference, no other byte was changed.
  std::vector<std::uint8_t> restored = seen.bytes;
  std::memcpy(restored.data() + kProgrammedTimeOffset,
              BlockFor4_28().data() + kProgrammedTimeOffset, 4);
  std::memcpy(restored.data() + restored.size() - 4, BlockFor4_28().data() + restored.size() - 4,
              4);
  EXPECT_EQ(restored, BlockFor4_28());
}

TEST_F(ProgramAndResetDeviceTest, TheFlashDataIsUnlockedAndDestroyedWhateverTheStatus) {
  // Status 0 is an accepted flash and 9 a refused one; the array must be released on both paths.
  for (const ServerStatus status : {ServerStatus{0}, ServerStatus{9}}) {
    // Emptied on each pass so that the count of one below belongs to this status alone.
    ForgetArraysDestroyed();
    fake.script.flashStatus = status;
    // A refused flash ends the run; the accepted one leaves COM initialised for the next.
    Program();
    ASSERT_EQ(ArraysDestroyed().size(), 1u) << "status " << status;
    // SafeArrayDestroy refuses an array that is still locked, so S_OK also proves that the data
    // was unlocked first.
    EXPECT_EQ(ArraysDestroyed()[0].result, S_OK) << "status " << status;
  }
}

// The array is made after the progress text is out, so the message follows "Code flash program ...
// " on the same line.
TEST_F(ProgramAndResetDeviceTest, FlashDataThatCannotBeMadeEndsTheRunOnTheProgressLine) {
  RefuseArrayCreation(true);
  const RunEnd end = Program();
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output, kFlashText + Ending("COULD NOT ALLOCATE CODE FLASH DATA"));
  EXPECT_FALSE(fake.WasCalled("ProgramCodeFlash"));
}

TEST_F(ProgramAndResetDeviceTest, NoRandomSourceEndsTheRunBeforeAGroupIsAskedFor) {
  FailUuidCreation(true);
  const RunEnd end = Program();
  EXPECT_EQ(end.exitCode, 1);
  // No progress text comes before the message, as the identifier is made before the flash step
  // starts.
  EXPECT_EQ(end.output, Ending("COULD NOT CREATE PROGRAMMING GROUP IDENTIFIER"));
  EXPECT_FALSE(fake.WasCalled("AcquireProgrammingGroup"));
}

TEST_F(ProgramAndResetDeviceTest, TheKeyedDomainOpensWithTheKeyFromTheKeyFile) {
  // Sixteen hex digits in mixed case make eight bytes, two digits each: "01" gives 0x01 and "EF"
  // gives 0xEF.
  const RunEnd end = ProgramKeyed("0123456789abcDEF\n", 0600);
  EXPECT_FALSE(end.ended) << end.output;
  EXPECT_FALSE(fake.WasCalled("OpenCodeProgramming"));
  EXPECT_EQ(fake.operations()[1], "OpenCodeProgrammingByKey");
  EXPECT_EQ(fake.keySeen,
            (std::vector<std::uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
  // The key must not appear on the console, not even its first digits.
  EXPECT_EQ(end.output.find("0123"), std::string::npos);
}

TEST_F(ProgramAndResetDeviceTest, AnUnusableKeyFileEndsTheRunBeforeTheKeyedOpen) {
  // The key itself is well formed, so the mode 0644 is what gets the file refused.
  const RunEnd end = ProgramKeyed("0123456789abcdef\n", 0644);
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output,
            Ending("DOMAIN ACCESS KEY FILE IS OPEN TO GROUP OR OTHERS (domain-access.key)"));
  // The device is opened before the key file is read, hence one call before the run ends.
  EXPECT_EQ(fake.operations(), std::vector<std::string>{"OpenDevice"});
}

TEST_F(ProgramAndResetDeviceTest, OtherDomainsNeverReadTheKeyFile) {
  const KeyFileDirectory keyDirectory;  // holds no key file
  DeviceFields device;
  device.accessDomain = 28;
  const RunEnd end = Program(device, 5);
  // The run completes although the directory is empty, so this domain does not depend on the file.
  EXPECT_FALSE(end.ended) << end.output;
  EXPECT_EQ(fake.calls()[1].arguments, (std::vector<std::uint64_t>{28, 5}));
}

// A boot code version as the device reports it, and the message expected when it is too low.
struct BootCase {
  const char* name;
  std::uint16_t bootBranch;
  std::uint16_t bootVersion;
  const char* message;  // nullptr when the gate passes
};

class BootCodeGate : public ProgramAndResetDeviceTest,
                     public testing::WithParamInterface<BootCase> {};

// The block is for boot code 4.28.
TEST_P(BootCodeGate, ComparesBranchFirstThenVersionOnTheSameBranch) {
  DeviceFields device;
  device.bootBranch = GetParam().bootBranch;
  device.bootVersion = GetParam().bootVersion;
  const RunEnd end = Program(device);
  if (GetParam().message == nullptr) {
    EXPECT_FALSE(end.ended) << end.output;
    return;
  }
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output, Ending(GetParam().message));
  // The check comes after the programming interface is opened and before a group is asked for, so
  // a refused device sees neither a group nor a flash call.
  EXPECT_EQ(fake.operations(), (std::vector<std::string>{"OpenDevice", "OpenCodeProgramming"}));
  EXPECT_EQ(block, BlockFor4_28()) << "nothing is stamped after a refusal";
}

// Against 4.28, version 5.0 passes because the higher branch decides alone, while 3.65535 fails on
// its branch however high the version. On branch 4 the versions are compared: 28 and 29 pass, 27
// fails.
INSTANTIATE_TEST_SUITE_P(
    Versions, BootCodeGate,
    testing::Values(BootCase{"Equal", 4, 28, nullptr},
                    BootCase{"HigherBranchLowerVersion", 5, 0, nullptr},
                    BootCase{"SameBranchHigherVersion", 4, 29, nullptr},
                    BootCase{"SameBranchVersionOneBelow", 4, 27,
                             "BOOT CODE VERSION TOO LOW FOR THIS CODE"},
                    BootCase{"BranchOneBelowVersionFarAbove", 3, 65535,
                             "BOOT CODE BRANCH TOO LOW FOR THIS CODE"},
                    BootCase{"BranchZero", 0, 28, "BOOT CODE BRANCH TOO LOW FOR THIS CODE"}),
    [](const testing::TestParamInfo<BootCase>& info) { return info.param.name; });

// What the run's record says of the call that ended it.
struct FailedCallCase {
  const char* call;
  std::optional<HRESULT> result;
  std::optional<std::uint16_t> deviceStatus;
};

// One way a step can go wrong, used by three tests that look at the console and calls, at what was
// recorded, and at the failed call.
struct RefusalCase {
  const char* name;
  std::function<void(ServerScript&)> script;
  std::string output;
  std::vector<std::string> operations;
  std::optional<FailedCallCase> failed = {};  // none when a call succeeded but handed out nothing
};

class Refusal : public ProgramAndResetDeviceTest,
                public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, EndsOnItsLineWithNothingOfALaterStep) {
  GetParam().script(fake.script);
  const RunEnd end = Program();
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output, GetParam().output);
  // The list must match exactly, so a call made after the refused step fails the test.
  EXPECT_EQ(fake.operations(), GetParam().operations);
}

// The lists include the call that fails, because the fake records a call before it returns the
// scripted failure.
const std::vector<std::string> kUpToGroup = {"OpenDevice", "OpenCodeProgramming",
                                             "AcquireProgrammingGroup"};
const std::vector<std::string> kUpToFlash = {"OpenDevice", "OpenCodeProgramming",
                                             "AcquireProgrammingGroup", "ProgramCodeFlash"};
const std::vector<std::string> kAll = {"OpenDevice", "OpenCodeProgramming",
                                       "AcquireProgrammingGroup", "ProgramCodeFlash",
                                       "RequestReset"};
// The console up to the reset step's result: the finished flash line, then "Reset request ... "
// still open.
const std::string kFlashed = std::string(kFlashText) + "complete (0.250secs)\n" + kResetText;

// Opening can fail by its HRESULT or by handing out a null interface; the group, flash and reset
// calls by their HRESULT or by a non-zero status. Here the statuses are 1, 0xFFFF and 2, and each
// must be recorded as it came.
INSTANTIATE_TEST_SUITE_P(
    Steps, Refusal,
    testing::Values(
        RefusalCase{"OpenDeviceFails",
                    [](ServerScript& s) { s.FailCall("OpenDevice", 0, RPC_E_DISCONNECTED); },
                    Ending("ERROR COMMUNICATING WITH SERVER"),
                    {"OpenDevice"},
                    FailedCallCase{"OpenDevice", RPC_E_DISCONNECTED, {}}},
        RefusalCase{"NoDevice",
                    [](ServerScript& s) { s.openDeviceGivesDevice = false; },
                    Ending("COULD NOT ACQUIRE DEVICE INTERFACE"),
                    {"OpenDevice"}},
        RefusalCase{"OpenProgrammingFails",
                    [](ServerScript& s) { s.FailCall("OpenCodeProgramming", 0, E_FAIL); },
                    Ending("ERROR COMMUNICATING WITH SERVER"),
                    {"OpenDevice", "OpenCodeProgramming"},
                    FailedCallCase{"OpenCodeProgramming", E_FAIL, {}}},
        RefusalCase{"NoProgramming",
                    [](ServerScript& s) { s.openProgrammingGivesInterface = false; },
                    Ending("COULD NOT ACQUIRE CODE PROGRAMMING INTERFACE"),
                    {"OpenDevice", "OpenCodeProgramming"}},
        RefusalCase{"GroupCallFails",
                    [](ServerScript& s) { s.FailCall("AcquireProgrammingGroup", 0, E_FAIL); },
                    Ending("ERROR COMMUNICATING WITH SERVER"), kUpToGroup,
                    FailedCallCase{"AcquireProgrammingGroup", E_FAIL, {}}},
        RefusalCase{"GroupRefused", [](ServerScript& s) { s.groupStatus = 1; },
                    Ending("COULD NOT ACQUIRE CODE PROGRAMMING GROUP AT DEVICE"), kUpToGroup,
                    FailedCallCase{"AcquireProgrammingGroup", {}, 1}},
        RefusalCase{"FlashCallFails",
                    [](ServerScript& s) { s.FailCall("ProgramCodeFlash", 0, RPC_E_SERVER_DIED); },
                    kFlashText + Ending("ERROR COMMUNICATING WITH SERVER"), kUpToFlash,
                    FailedCallCase{"ProgramCodeFlash", RPC_E_SERVER_DIED, {}}},
        RefusalCase{"FlashRefused", [](ServerScript& s) { s.flashStatus = 0xFFFF; },
                    kFlashText + Ending("CODE FLASH PROGRAM FAILED"), kUpToFlash,
                    FailedCallCase{"ProgramCodeFlash", {}, 0xFFFF}},
        RefusalCase{"ResetCallFails",
                    [](ServerScript& s) { s.FailCall("RequestReset", 0, E_FAIL); },
                    kFlashed + Ending("ERROR COMMUNICATING WITH SERVER"), kAll,
                    FailedCallCase{"RequestReset", E_FAIL, {}}},
        RefusalCase{"ResetRejected", [](ServerScript& s) { s.resetStatus = 2; },
                    kFlashed + Ending("RESET REJECTED"), kAll,
                    FailedCallCase{"RequestReset", {}, 2}}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The group is recorded once it is asked for, the flash time once it is shown.
TEST_P(Refusal, RecordsOnlyWhatTheRunGotTo) {
  GetParam().script(fake.script);
  Program();
  const auto reached = [&](const char* operation) {
    // True when the case expects this operation, even if that very call is the one that fails.
    return std::ranges::find(GetParam().operations, operation) != GetParam().operations.end();
  };
  // GroupCallFails expects an identifier although the call failed, since the record is written
  // when the group is asked for.
  EXPECT_EQ(ThisRunRecord().groupId.has_value(), reached("AcquireProgrammingGroup"));
  // RequestReset directly follows the shown flash time, so reaching it stands for the time having
  // been shown. A refused flash leaves no time.
  EXPECT_EQ(ThisRunRecord().flashSeconds.has_value(), reached("RequestReset"));
}

// The call that ended the run, with its result or the device's status: the console says only
// that communication failed or that the device refused.
TEST_P(Refusal, RecordsTheCallThatEndedTheRunAndWhy) {
  GetParam().script(fake.script);
  Program();
  const std::optional<FailedCall>& recorded = ThisRunRecord().failedCall;
  // The NoDevice and NoProgramming cases must leave this empty: their calls returned S_OK and
  // simply handed out nothing.
  ASSERT_EQ(recorded.has_value(), GetParam().failed.has_value());
  if (recorded) {
    const FailedCallCase& expected = *GetParam().failed;
    EXPECT_EQ(recorded->call, expected.call);
    EXPECT_EQ(recorded->result, expected.result);
    EXPECT_EQ(recorded->deviceStatus, expected.deviceStatus);
  }
}

// The flash's entry goes out with the group asked for and before the flash call, so that a run
// that never returns from the flash has left it.
TEST_F(ProgramAndResetDeviceTest, SendsTheFlashBeganEntryJustBeforeTheFlashCall) {
  ForgetJournalEntries();
  std::vector<std::string> operationsAtEachEntry;
  OnJournalEntrySent([&] {
    const std::vector<std::string> operations = fake.operations();
    operationsAtEachEntry.push_back(operations.empty() ? "" : operations.back());
  });
  const RunEnd end = Program();
  OnJournalEntrySent(nullptr);
  EXPECT_FALSE(end.ended);
  EXPECT_EQ(operationsAtEachEntry, std::vector<std::string>{"AcquireProgrammingGroup"});
  ASSERT_EQ(JournalEntriesSent().size(), 1u);
  ASSERT_EQ(fake.groupIdsSeen.size(), 1u);
  JournalFields sent = FieldsOf(JournalEntriesSent().front());
  EXPECT_EQ(sent["MESSAGE_ID"], wire::kFlashBeganMessageId);
  EXPECT_EQ(sent["QUORVIK_GROUP_UUID"], wire::GroupIdText(UuidBytes(fake.groupIdsSeen[0])));
}

TEST_F(ProgramAndResetDeviceTest, RecordsTheGroupItAskedForAndTheFlashTimeItShowed) {
  // 4'015'000 ticks at 1'000'000 a second are 4.015 seconds; the same figure must be on the
  // console and in the record.
  SetFakePerformanceCounter(1'000'000, 4'015'000);
  const RunEnd end = Program();
  EXPECT_EQ(end.output,
            "Code flash program ... complete (4.015secs)\nReset request ... accepted\n");
  ASSERT_EQ(fake.groupIdsSeen.size(), 1u);
  EXPECT_EQ(ThisRunRecord().groupId, fake.groupIdsSeen[0]);
  EXPECT_EQ(ThisRunRecord().flashSeconds, std::optional<double>(4.015));
}

TEST_F(ProgramAndResetDeviceTest, AStampThatDoesNotVerifyEndsTheRunBeforeTheGroupIsAsked) {
  // The block is stamped correctly, but its check now gives a non-zero CRC, so the run must stop
  // on the check alone.
  FailBlockCheck(true);
  const RunEnd end = Program();
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(end.output, Ending("CRC REGENERATION FAILED"));
  // No group call follows: the stamp is checked before the device is asked for a group.
  EXPECT_EQ(fake.operations(), (std::vector<std::string>{"OpenDevice", "OpenCodeProgramming"}));
}

TEST_F(ProgramAndResetDeviceTest, WithoutACounterFrequencyTheFlashCompletesWithoutAFigure) {
  // With a frequency of zero the ticks cannot be turned into seconds. The flash still counts as
  // complete, with no time on the console or in the record.
  SetFakePerformanceCounter(0, 250'000);
  const RunEnd end = Program();
  EXPECT_FALSE(end.ended);
  EXPECT_EQ(end.output, "Code flash program ... complete\nReset request ... accepted\n");
  EXPECT_FALSE(ThisRunRecord().flashSeconds.has_value());
}

// A clock reading and the 32-bit value that should end up in the block for it.
struct TimeCase {
  const char* name;
  std::int64_t clock;
  std::uint32_t programmedTime;
};

class ProgrammedTime : public ProgramAndResetDeviceTest,
                       public testing::WithParamInterface<TimeCase> {};

TEST_P(ProgrammedTime, IsTheClockWhileItFitsAndAllOnesOtherwise) {
  SetFakeCalendarTime(GetParam().clock);
  Program();
  ASSERT_TRUE(fake.flashDataSeen.has_value());
  EXPECT_EQ(LittleEndianAt(fake.flashDataSeen->bytes, kProgrammedTimeOffset),
            GetParam().programmedTime);
  // The checksum must fit the stamped value in the all-ones cases as well.
  EXPECT_TRUE(CarriesCrc32Bzip2(fake.flashDataSeen->bytes));
}

// 2'147'471'999 is the last second stored as it is; from 2'147'472'000, midnight UTC on 19 January
// 2038, the word is 0xFFFFFFFF. That is 11'647 seconds before the signed 32-bit limit. 0x100000005
// must not be cut down to 5, and negative readings, including the -1 of a failed clock, also give
// all ones, while 0 is a valid time.
INSTANTIATE_TEST_SUITE_P(
    Clocks, ProgrammedTime,
    testing::Values(TimeCase{"Epoch", 0, 0}, TimeCase{"Now", kRunTime, kRunTime},
                    TimeCase{"LastCountedSecond", 2'147'471'999, 2'147'471'999},
                    TimeCase{"Midnight19January2038", 2'147'472'000, 0xFFFFFFFF},
                    TimeCase{"Signed32BitLimit", 0x7FFFFFFF, 0xFFFFFFFF},
                    TimeCase{"Beyond32Bits", 0x100000005, 0xFFFFFFFF},
                    TimeCase{"DayBefore1970", -86'400, 0xFFFFFFFF},
                    TimeCase{"ClockUnreadable", -1, 0xFFFFFFFF}),
    [](const testing::TestParamInfo<TimeCase>& info) { return info.param.name; });

TEST_F(ProgramAndResetDeviceTest, EachRunAcquiresAFreshGroup) {
  Program();
  // The first run stamped `block` in place, so the second starts from the reference again.
  block = BlockFor4_28();
  Program();
  // Fatal on a mismatch, because both entries are indexed below.
  ASSERT_EQ(fake.groupIdsSeen.size(), 2u);
  EXPECT_NE(fake.groupIdsSeen[0], fake.groupIdsSeen[1]);
  // Rules out the all-zero identifier, which could otherwise pass as the first of two different
  // ones.
  EXPECT_NE(fake.groupIdsSeen[0], UUID{});
}

}  // namespace
