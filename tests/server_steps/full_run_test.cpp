#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "image/block_crc.h"
#include "run/run_programming.h"
#include "run_end/run_record.h"
#include "server_steps/access_identity.h"
#include "tests/server_steps/key_file_directory.h"
#include "tests/server_steps/server_test_support.h"
#include "tests/support/fakes.h"
#include "tests/support/journal_fields.h"
#include "tests/support/lines.h"
#include "tests/support/run_harness.h"
#include "wire/journal_record.h"

using namespace quorvik;
using namespace quorvik::image;

namespace {

constexpr std::int64_t kRunTime = 1'780'000'000;
// Matches the serial number the fixture gives `target`, so the run picks that device.
constexpr char kTyped[] = "1234\n";
constexpr char kPrompt[] = "Please enter the serial number of the device you wish to program : ";
const std::vector<std::string> kIdentityLines = {"Access as Operator : Full",
                                                 "Access as Viewer : Read only"};

// The console as the operator sees it: the typed number, echoed by the console, completes the
// prompt's line.
std::string WithTypedNumber(std::string output) {
  const std::size_t prompt = output.find(kPrompt);
  // A run that ends before the prompt has no such text, and its output stays as it is.
  if (prompt != std::string::npos) {
    // Turns "... program : " into "... program : 1234" and a line break. Without it the next line
    // of output would be joined to the prompt.
    output.insert(prompt + std::string(kPrompt).size(), kTyped);
  }
  return output;
}

// The lines of a successful run after the banner, the identity lines left to the caller.
std::vector<std::string> SuccessfulRun(const std::vector<std::string>& identityLines) {
  // The two Found lines mirror the fixture's devices, and 1.234 follows from its fake counter. A
  // change there has to be made here too.
  std::vector<std::string> lines = {
      "Ready to program R7 firmware release 1.7.3(0)",
      "Found : R7#1234 (Bench unit) BootV4.28 CodeV1.6.9",
      "Found : TR3 (NO SERIAL NUMBER) BootV4.10 NOT READY FOR CODE PROGRAMMING",
      std::string(kPrompt) + "1234"};
  lines.insert(lines.end(), identityLines.begin(), identityLines.end());
  lines.insert(lines.end(),
               {"Code flash program ... complete (1.234secs)", "Reset request ... accepted",
                "PROGRAMMING SUCCESSFUL", "Press space to exit"});
  return lines;
}

class FullRunTest : public testing::Test {
 protected:
  FullRunTest() {
    // The run record and the sent journal entries outlive a single test, so both are emptied
    // before the run.
    ThisRunRecord() = {};
    ForgetJournalEntries();
    // The first key is not a space and must not end the run; the second one does.
    ScriptConsoleKeys({'x', ' '});
    SetFakeCalendarTime(kRunTime);
    // 1'234'000 ticks at 1'000'000 ticks a second make the 1.234 seconds shown and journaled.
    SetFakePerformanceCounter(1'000'000, 1'234'000);
    keyDirectory.Write("0011223344556677\n", 0600);
    target.serialNumber = 1234;
    DeviceFields notReady;
    notReady.typeName = "TR3";
    notReady.infoLevel = 650;
    notReady.bootVersion = 10;
    devices = {target, notReady};
    // Groups of three: identity group, identity id, access level. {1, 5, 0} is Operator with level
    // 0, Full, and {2, 9, 3} is Viewer with level 3, Read only.
    fake.script.identityElements = {1, 5, 0, 2, 9, 3};
    fake.script.identityNames[{1, 5}] = u"Operator";
    fake.script.identityNames[{2, 9}] = u"Viewer";
    fake.script.accessLevelNames[0] = u"Full";
    fake.script.accessLevelNames[3] = u"Read only";
  }

  // Runs the whole tool; the lines after the banner, as on the operator's console.
  std::vector<std::string> Run() {
    // `target` was copied into the list by the constructor, so changes a test made since then are
    // taken over here before the list is encoded.
    devices[0] = target;
    fake.script.detectionBytes = DetectionOf(devices);
    end = RunUntilEnd([] { RunProgramming(); }, kTyped);
    EXPECT_TRUE(end.ended);
    std::vector<std::string> lines = LinesOf(WithTypedNumber(end.output));
    EXPECT_FALSE(lines.empty());
    // EXPECT_FALSE does not stop the function, and front() on an empty vector is undefined.
    if (!lines.empty()) {
      EXPECT_TRUE(lines.front().starts_with("Quorvik")) << lines.front();
      lines.erase(lines.begin());
    }
    return lines;
  }

  // Declared first and so destroyed last: the working directory with the key file stays in place
  // while the other members exist.
  KeyFileDirectory keyDirectory;
  FakeServer fake;
  DeviceFields target;
  std::vector<DeviceFields> devices;
  RunEnd end;
};

// One way to gain access and the identity lines the console should show for it.
struct DomainCase {
  const char* name;
  std::uint16_t accessDomain;
  std::vector<std::string> identityLines;
};

class FullRun : public FullRunTest, public testing::WithParamInterface<DomainCase> {};

TEST_P(FullRun, GoesFromTheBannerToProgrammingSuccessful) {
  target.accessDomain = GetParam().accessDomain;
  EXPECT_EQ(Run(), SuccessfulRun(GetParam().identityLines));
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(ConsoleKeysRead(), 2) << "the run ends only at the space bar";

  // Fatal when missing, because the next line dereferences the optional.
  ASSERT_TRUE(fake.flashDataSeen.has_value());
  const std::vector<std::uint8_t>& flashed = fake.flashDataSeen->bytes;
  EXPECT_EQ(flashed.size(), kCarriedBlockLength);
  EXPECT_EQ(fake.ArgumentsOf("ProgramCodeFlash"),
            (std::vector<std::uint64_t>{0x80400000, kCarriedBlockLength}));
  EXPECT_EQ(LittleEndianAt(flashed, 52), kRunTime);
  // The checksum word is part of the block, so a CRC over all its 32-bit words comes out as zero
  // when that word is right.
  EXPECT_EQ(BlockCrc(flashed.data(), kCarriedBlockLength / 4), 0u);
}

// Lower-case hex of 32 bytes.
bool IsSha256Text(const std::string& text) {
  // 32 bytes at two digits each are 64 characters; upper-case digits are refused.
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

TEST_P(FullRun, LeavesAFlashBeganAndARunEndedRecordInTheJournal) {
  target.accessDomain = GetParam().accessDomain;
  Run();
  ASSERT_EQ(JournalEntriesSent().size(), 2u);
  JournalFields began = FieldsOf(JournalEntriesSent().front());
  JournalFields ended = FieldsOf(JournalEntriesSent().back());
  // A fresh version-4 identifier each run, its version and variant where the text form has them.
  const std::string groupId = ended["QUORVIK_GROUP_UUID"];
  EXPECT_TRUE(IsRandomUuidText(groupId)) << groupId;
  EXPECT_TRUE(IsSha256Text(ended["QUORVIK_STREAM_SHA256"])) << ended["QUORVIK_STREAM_SHA256"];
  JournalFields learned = {{"SYSLOG_IDENTIFIER", "quorvik"},
                           {"QUORVIK_STREAM_SHA256", ended["QUORVIK_STREAM_SHA256"]},
                           {"QUORVIK_RELEASE", "1.7.3"},
                           {"QUORVIK_DEVICE_TYPE", "R7"},
                           {"QUORVIK_SERIAL_NUMBER", "1234"},
                           {"QUORVIK_BOOT_VERSION", "4.28"},
                           {"QUORVIK_PREVIOUS_CODE_VERSION", "1.6.9"},
                           {"QUORVIK_GROUP_UUID", groupId}};
  if (GetParam().accessDomain == wire::kKeyedAccessDomain) {
    learned["QUORVIK_KEYED_DOMAIN"] = "29";
  } else {
    learned["QUORVIK_IDENTITY_GROUP"] = "1";
    learned["QUORVIK_IDENTITY_ID"] = "5";
  }

  JournalFields expectedBegan = learned;
  expectedBegan.insert(
      {{"MESSAGE_ID", wire::kFlashBeganMessageId},
       {"MESSAGE", "Code flash began: device R7#1234, release 1.7.3, group " + groupId},
       {"PRIORITY", "5"}});
  EXPECT_EQ(began, expectedBegan);

  JournalFields expectedEnded = learned;
  expectedEnded.insert(
      {{"MESSAGE_ID", wire::kRunEndedMessageId},
       {"MESSAGE",
        "Programming run ended: PROGRAMMING SUCCESSFUL (device R7#1234, release 1.7.3, exit code "
        "0)"},
       {"PRIORITY", "6"},
       {"QUORVIK_FLASH_SECONDS", "1.234"},
       {"QUORVIK_FINAL_MESSAGE", "PROGRAMMING SUCCESSFUL"},
       {"QUORVIK_EXIT_CODE", "0"}});
  EXPECT_EQ(ended, expectedEnded);
}

// The keyed case expects no identity lines between the prompt and the flash line.
INSTANTIATE_TEST_SUITE_P(
    Domains, FullRun,
    testing::Values(DomainCase{"UnderAnIdentity", 3, kIdentityLines},
                    DomainCase{"WithTheDomainAccessKey", wire::kKeyedAccessDomain, {}}),
    [](const testing::TestParamInfo<DomainCase>& info) { return info.param.name; });

// A script change that stops the run, with the output expected up to that point.
struct FailureCase {
  const char* name;
  std::function<void(ServerScript&)> script;
  std::size_t linesKept;  // of the successful run, before the failure
  std::string lastLine;
};

class FullRunFailure : public FullRunTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FullRunFailure, ShowsTheLinesOfTheStepsPassedThenItsMessage) {
  GetParam().script(fake.script);
  std::vector<std::string> expected = SuccessfulRun(kIdentityLines);
  // Cuts the list after the steps passed. FlashRefused keeps 6 lines: the release, two devices,
  // the prompt and two identities. ResetRejected keeps the flash line as a seventh.
  expected.resize(GetParam().linesKept);
  expected.insert(expected.end(), {GetParam().lastLine, "Press space to exit"});
  EXPECT_EQ(Run(), expected);
  EXPECT_EQ(end.exitCode, 1);
}

// ServerTooOld makes the fake report 2.13.1, one patch below the 2.13.2 required. Both cases that
// keep one line end before a device is listed.
INSTANTIATE_TEST_SUITE_P(
    Steps, FullRunFailure,
    testing::Values(FailureCase{"NoServer",
                                [](ServerScript& s) {
                                  s.activationResult = CO_E_SERVER_EXEC_FAILURE;
                                },
                                1, "ERROR COMMUNICATING WITH SERVER"},
                    FailureCase{"ServerTooOld", [](ServerScript& s) { s.patch = 1; }, 1,
                                "UNABLE TO CONTINUE - REQUIRE SERVER VERSION 2.13.2 or better"},
                    FailureCase{"FlashRefused", [](ServerScript& s) { s.flashStatus = 1; }, 6,
                                "Code flash program ... CODE FLASH PROGRAM FAILED"},
                    FailureCase{"ResetRejected", [](ServerScript& s) { s.resetStatus = 1; }, 7,
                                "Reset request ... RESET REJECTED"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
