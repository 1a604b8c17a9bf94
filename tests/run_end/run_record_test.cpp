#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "run_end/run_record.h"
#include "tests/support/fakes.h"
#include "tests/support/journal_fields.h"
#include "wire/journal_record.h"

using namespace quorvik;

namespace {

const JournalFields kAlways = {{"MESSAGE_ID", wire::kRunEndedMessageId},
                               {"SYSLOG_IDENTIFIER", "quorvik"}};

// The record's entry, as the journal is sent it.
JournalFields SentFor(const RunRecord& record, ExitCode code, const char* message) {
  // Assigns the whole record, so nothing that an earlier case learned can show up in this entry.
  ThisRunRecord() = record;
  // Cleared before the send, so that the count below covers this send alone.
  ForgetJournalEntries();
  SendRunRecord(code, message);
  // EXPECT, because ASSERT returns without a value and does not compile in a function that returns
  // one. The test therefore goes on after a failure, and the next line must check for an empty
  // list before it calls front.
  EXPECT_EQ(JournalEntriesSent().size(), 1u);
  return JournalEntriesSent().empty() ? JournalFields{} : FieldsOf(JournalEntriesSent().front());
}

// Completes a case's expected fields with the common ones. Insertion leaves existing keys alone,
// so a case that named MESSAGE_ID itself would keep its own value.
JournalFields With(JournalFields fields) {
  fields.insert(kAlways.begin(), kAlways.end());
  return fields;
}

// As text this is 0123abcd-4567-49ef-8a0b-1c2d3e4f5061: three numbers in hexadecimal, then the
// eight bytes in order with a dash after the second. No two of its sixteen bytes are equal, so a
// swap of bytes or parts would show in the text.
const UUID kGroupId = {
    0x0123abcd, 0x4567, 0x49ef, {0x8a, 0x0b, 0x1c, 0x2d, 0x3e, 0x4f, 0x50, 0x61}};

// A device of type R7. The code version is 1.6.0 unless a case gives another; nullopt is for a
// device that showed none, and the entry then has no previous-version field.
ChosenDevice R7(std::int32_t serialNumber, BootCodeVersion boot,
                std::optional<CodeVersion> code = CodeVersion{1, 6, 0}) {
  return {"R7", serialNumber, boot, code};
}

// Joins two sets of expected fields. Where both have a key, the value from the first stays, so the
// second can add to a shared set such as kProgrammedBenchR7 but cannot change it.
JournalFields Plus(JournalFields fields, const JournalFields& more) {
  fields.insert(more.begin(), more.end());
  return fields;
}

// What a run that programs the bench R7 under identity 1/7 in group kGroupId has learned.
const JournalFields kProgrammedBenchR7 = {
    {"QUORVIK_RELEASE", "1.7.3"},
    {"QUORVIK_DEVICE_TYPE", "R7"},
    {"QUORVIK_SERIAL_NUMBER", "1234"},
    {"QUORVIK_BOOT_VERSION", "4.30"},
    {"QUORVIK_PREVIOUS_CODE_VERSION", "1.6.0"},
    {"QUORVIK_IDENTITY_GROUP", "1"},
    {"QUORVIK_IDENTITY_ID", "7"},
    {"QUORVIK_GROUP_UUID", "0123abcd-4567-49ef-8a0b-1c2d3e4f5061"}};

struct RecordCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores only.
  const char* name;
  // What a case leaves out is unknown to the run, and the entry then lacks the field altogether
  // instead of holding an empty one.
  RunRecord record;
  ExitCode code;
  const char* message;
  JournalFields entry;  // besides the message identifier and the program's name
};

// Labels a failing case by its name instead of by the bytes of the struct.
void PrintTo(const RecordCase& test, std::ostream* out) {
  *out << test.name;
}

std::vector<RecordCase> Records() {
  return {
      {"NothingLearned",
       {},
       Failure,
       "CODE RESOURCE NOT FOUND",
       {{"MESSAGE", "Programming run ended: CODE RESOURCE NOT FOUND (exit code 1)"},
        {"PRIORITY", "3"},
        {"QUORVIK_FINAL_MESSAGE", "CODE RESOURCE NOT FOUND"},
        {"QUORVIK_EXIT_CODE", "1"}}},
      {"HeaderYVersion",
       {},
       UnknownHeaderYVersion,
       "UNKNOWN CODE HEADER Y VERSION",
       {{"MESSAGE", "Programming run ended: UNKNOWN CODE HEADER Y VERSION (exit code 129)"},
        {"PRIORITY", "3"},
        {"QUORVIK_FINAL_MESSAGE", "UNKNOWN CODE HEADER Y VERSION"},
        {"QUORVIK_EXIT_CODE", "129"}}},
      {"ReleaseOnly",
       {.carriedRelease = CodeVersion{1, 7, 3}},
       Failure,
       "THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND",
       {{"MESSAGE",
         "Programming run ended: THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND "
         "(release 1.7.3, exit code 1)"},
        {"PRIORITY", "3"},
        {"QUORVIK_RELEASE", "1.7.3"},
        {"QUORVIK_FINAL_MESSAGE", "THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND"},
        {"QUORVIK_EXIT_CODE", "1"}}},
      {"ProgrammedUnderAnIdentity",
       {.carriedRelease = CodeVersion{1, 7, 3},
        .device = R7(1234, {4, 30}),
        .identity = ChosenIdentity{1, 7},
        .groupId = kGroupId,
        .flashSeconds = 4.0154},
       Success,
       "PROGRAMMING SUCCESSFUL",
       Plus(kProgrammedBenchR7,
            {{"MESSAGE",
              "Programming run ended: PROGRAMMING SUCCESSFUL (device R7#1234, release 1.7.3, exit "
              "code 0)"},
             {"PRIORITY", "6"},
             {"QUORVIK_FLASH_SECONDS", "4.015"},
             {"QUORVIK_FINAL_MESSAGE", "PROGRAMMING SUCCESSFUL"},
             {"QUORVIK_EXIT_CODE", "0"}})},
      // Numbers as the device line shows them; a device that showed no code version has none.
      {"KeyedWithoutCodeVersion",
       {.carriedRelease = CodeVersion{12, 0, 65535},
        .device = R7(42, {5, 2}, std::nullopt),
        .keyedDomain = 29,
        .groupId =
            UUID{0xffffffff, 0xffff, 0xffff, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}},
       Failure,
       "CODE FLASH PROGRAM FAILED",
       {{"MESSAGE",
         "Programming run ended: CODE FLASH PROGRAM FAILED (device R7#0042, release 12.0.65535, "
         "exit code 1)"},
        {"PRIORITY", "3"},
        {"QUORVIK_RELEASE", "12.0.65535"},
        {"QUORVIK_DEVICE_TYPE", "R7"},
        {"QUORVIK_SERIAL_NUMBER", "0042"},
        {"QUORVIK_BOOT_VERSION", "5.2"},
        {"QUORVIK_KEYED_DOMAIN", "29"},
        {"QUORVIK_GROUP_UUID", "ffffffff-ffff-ffff-ffff-ffffffffffff"},
        {"QUORVIK_FINAL_MESSAGE", "CODE FLASH PROGRAM FAILED"},
        {"QUORVIK_EXIT_CODE", "1"}}},
      {"NegativeSerialNumberAndZeroGroup",
       {.device = R7(-5, {0, 0}, CodeVersion{0, 0, 0}), .groupId = UUID{}, .flashSeconds = 0.0},
       Failure,
       "RESET REJECTED",
       {{"MESSAGE", "Programming run ended: RESET REJECTED (device R7#-005, exit code 1)"},
        {"PRIORITY", "3"},
        {"QUORVIK_DEVICE_TYPE", "R7"},
        {"QUORVIK_SERIAL_NUMBER", "-005"},
        {"QUORVIK_BOOT_VERSION", "0.0"},
        {"QUORVIK_PREVIOUS_CODE_VERSION", "0.0.0"},
        {"QUORVIK_GROUP_UUID", "00000000-0000-0000-0000-000000000000"},
        {"QUORVIK_FLASH_SECONDS", "0.000"},
        {"QUORVIK_FINAL_MESSAGE", "RESET REJECTED"},
        {"QUORVIK_EXIT_CODE", "1"}}},
      // Why the run failed: the call, its result and the bus error behind it, the error's text
      // made one printable line of at most 200 bytes.
      {"CallFailedWithABusError",
       {.streamSha256 = std::string(64, 'c'),
        .carriedRelease = CodeVersion{1, 7, 3},
        .failedCall =
            FailedCall{.call = "DetectDevices",
                       .result = RPC_E_SERVERFAULT,
                       .busError = BusError{"org.example.Error.Refused",
                                            "no\tdevices\n\xc3\xa9" + std::string(300, 'x')}}},
       Failure,
       "ERROR COMMUNICATING WITH SERVER",
       {{"MESSAGE",
         "Programming run ended: ERROR COMMUNICATING WITH SERVER (release 1.7.3, exit code 1)"},
        {"PRIORITY", "3"},
        {"QUORVIK_STREAM_SHA256", std::string(64, 'c')},
        {"QUORVIK_RELEASE", "1.7.3"},
        {"QUORVIK_FAILED_CALL", "DetectDevices"},
        {"QUORVIK_RESULT_CODE", "0x80010105"},
        {"QUORVIK_BUS_ERROR", "org.example.Error.Refused"},
        {"QUORVIK_BUS_ERROR_MESSAGE", "no?devices???" + std::string(200 - 13, 'x')},
        {"QUORVIK_FINAL_MESSAGE", "ERROR COMMUNICATING WITH SERVER"},
        {"QUORVIK_EXIT_CODE", "1"}}},
      // Once the key is in play the server's text could repeat it, and so could a name the tool
      // does not know: both are left out.
      {"KeyedRunKeepsNoBusErrorMessage",
       {.device = R7(4077, {5, 2}),
        .keyedDomain = 29,
        .failedCall = FailedCall{.call = "OpenCodeProgrammingByKey",
                                 .result = RPC_E_SERVERFAULT,
                                 .busError = BusError{"org.example.Error.Refused",
                                                      "key 0123456789abcdef refused"}}},
       Failure,
       "ERROR COMMUNICATING WITH SERVER",
       {{"MESSAGE",
         "Programming run ended: ERROR COMMUNICATING WITH SERVER (device R7#4077, exit code 1)"},
        {"PRIORITY", "3"},
        {"QUORVIK_DEVICE_TYPE", "R7"},
        {"QUORVIK_SERIAL_NUMBER", "4077"},
        {"QUORVIK_BOOT_VERSION", "5.2"},
        {"QUORVIK_PREVIOUS_CODE_VERSION", "1.6.0"},
        {"QUORVIK_KEYED_DOMAIN", "29"},
        {"QUORVIK_FAILED_CALL", "OpenCodeProgrammingByKey"},
        {"QUORVIK_RESULT_CODE", "0x80010105"},
        {"QUORVIK_BUS_ERROR", "(left out in a keyed run)"},
        {"QUORVIK_FINAL_MESSAGE", "ERROR COMMUNICATING WITH SERVER"},
        {"QUORVIK_EXIT_CODE", "1"}}},
      {"DeviceRefusedTheFlash",
       {.device = R7(1234, {4, 30}),
        .groupId = kGroupId,
        .failedCall = FailedCall{.call = "ProgramCodeFlash", .deviceStatus = 0x0a04}},
       Failure,
       "CODE FLASH PROGRAM FAILED",
       {{"MESSAGE",
         "Programming run ended: CODE FLASH PROGRAM FAILED (device R7#1234, exit code 1)"},
        {"PRIORITY", "3"},
        {"QUORVIK_DEVICE_TYPE", "R7"},
        {"QUORVIK_SERIAL_NUMBER", "1234"},
        {"QUORVIK_BOOT_VERSION", "4.30"},
        {"QUORVIK_PREVIOUS_CODE_VERSION", "1.6.0"},
        {"QUORVIK_GROUP_UUID", "0123abcd-4567-49ef-8a0b-1c2d3e4f5061"},
        {"QUORVIK_FAILED_CALL", "ProgramCodeFlash"},
        {"QUORVIK_DEVICE_STATUS", "0x0a04"},
        {"QUORVIK_FINAL_MESSAGE", "CODE FLASH PROGRAM FAILED"},
        {"QUORVIK_EXIT_CODE", "1"}}},
  };
}

class RunRecordEntry : public testing::TestWithParam<RecordCase> {};

TEST_P(RunRecordEntry, HoldsWhatTheRunLearnedAndHowItEnded) {
  const RecordCase& test = GetParam();
  // Compares whole maps, so a field the case does not list, such as a bus error message in a keyed
  // run, fails the test just as a missing or wrong one does.
  EXPECT_EQ(SentFor(test.record, test.code, test.message), With(test.entry));
}

INSTANTIATE_TEST_SUITE_P(Records, RunRecordEntry, testing::ValuesIn(Records()),
                         [](const testing::TestParamInfo<RecordCase>& info) {
                           // Puts the case's name in place of an index, as in
                           // Records/RunRecordEntry.HoldsWhatTheRunLearnedAndHowItEnded/ReleaseOnly.
                           return info.param.name;
                         });

// A keyed run's key as a server that repeats what it was sent would spell it.
constexpr std::string_view kKeyDigits = "5a3c9e01d27b4f68";

// Whether `text` holds six of the key's digits in a row, in either case.
bool HoldsPartOfTheKey(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::size_t start = 0; start + 6 <= kKeyDigits.size(); ++start) {
    if (text.find(kKeyDigits.substr(start, 6)) != std::string::npos) {
      return true;
    }
  }
  return false;
}

const char kLeftOut[] = "(left out in a keyed run)";

// How a server answered the call that ended the run, and what the record makes of it.
struct ServerAnswerCase {
  const char* name;
  bool keyed;
  FailedCall failed;
  JournalFields recorded;  // the fields of the failed call
};

void PrintTo(const ServerAnswerCase& test, std::ostream* out) {
  *out << test.name;
}

FailedCall ErrorReply(std::string busErrorName) {
  return {.call = "OpenCodeProgrammingByKey",
          .result = RPC_E_SERVERFAULT,
          .busError = BusError{std::move(busErrorName), "refused"}};
}

JournalFields ErrorReplyRecorded(std::string busErrorName) {
  return {{"QUORVIK_FAILED_CALL", "OpenCodeProgrammingByKey"},
          {"QUORVIK_RESULT_CODE", "0x80010105"},
          {"QUORVIK_BUS_ERROR", std::move(busErrorName)}};
}

std::vector<ServerAnswerCase> ServerAnswers() {
  const std::string keyName = "io.example.Key" + std::string(kKeyDigits);
  return {
      // Whatever the namespace, a name the tool does not know could spell the key.
      {"KeyedNameIsTheKey", true, ErrorReply(keyName), ErrorReplyRecorded(kLeftOut)},
      {"KeyedNameHoldsPartOfTheKey", true, ErrorReply("io.example.Error.K9e01d27b"),
       ErrorReplyRecorded(kLeftOut)},
      {"KeyedNameUnderTheBusErrors", true,
       ErrorReply("org.freedesktop.DBus.Error.K5a3c9e01d27b4f68"), ErrorReplyRecorded(kLeftOut)},
      {"KeyedNameUnderTheSpawnErrors", true,
       ErrorReply("org.freedesktop.DBus.Error.Spawn.K5a3c9e01d27b4f68"),
       ErrorReplyRecorded(kLeftOut)},
      {"KeyedNameAsASystemError", true, ErrorReply("System.Error.K5a3c9e01d27b4f68"),
       ErrorReplyRecorded(kLeftOut)},
      {"KeyedNameOfTheServerPrefixed", true,
       ErrorReply("io.quorvik.Error.ServerFault.K5a3c9e01d27b4f68"), ErrorReplyRecorded(kLeftOut)},
      // The names of the bus library, the bus daemon, the system and the server are kept.
      {"KeyedBusLibraryName", true, ErrorReply("org.freedesktop.DBus.Error.AccessDenied"),
       ErrorReplyRecorded("org.freedesktop.DBus.Error.AccessDenied")},
      {"KeyedBusDaemonName", true, ErrorReply("org.freedesktop.DBus.Error.Spawn.ExecFailed"),
       ErrorReplyRecorded("org.freedesktop.DBus.Error.Spawn.ExecFailed")},
      {"KeyedSystemErrorName", true, ErrorReply("System.Error.ECONNRESET"),
       ErrorReplyRecorded("System.Error.ECONNRESET")},
      {"KeyedServerName", true, ErrorReply("io.quorvik.Error.ServerFault"),
       ErrorReplyRecorded("io.quorvik.Error.ServerFault")},
      {"KeyedServerNotStarted", true, ErrorReply("io.quorvik.ProgrammingServer.Error.NotStarted"),
       ErrorReplyRecorded("io.quorvik.ProgrammingServer.Error.NotStarted")},
      // A result or a device's status is the server's to choose as well.
      {"KeyedResultHoldsPartOfTheKey",
       true,
       {.call = "OpenCodeProgrammingByKey", .result = static_cast<HRESULT>(0x9e01d27b)},
       {{"QUORVIK_FAILED_CALL", "OpenCodeProgrammingByKey"}, {"QUORVIK_RESULT_CODE", kLeftOut}}},
      {"KeyedKnownResult",
       true,
       {.call = "OpenCodeProgrammingByKey", .result = E_ACCESSDENIED},
       {{"QUORVIK_FAILED_CALL", "OpenCodeProgrammingByKey"},
        {"QUORVIK_RESULT_CODE", "0x80070005"}}},
      {"KeyedDeviceStatus",
       true,
       {.call = "ProgramCodeFlash", .deviceStatus = 0x4f68},
       {{"QUORVIK_FAILED_CALL", "ProgramCodeFlash"}, {"QUORVIK_DEVICE_STATUS", kLeftOut}}},
      // A run that never read the key keeps what the server said, each text within its bound.
      {"UnkeyedKeepsEveryAnswer",
       false,
       {.call = "ProgramCodeFlash",
        .result = static_cast<HRESULT>(0x9e01d27b),
        .busError = BusError{keyName, "no"},
        .deviceStatus = 0x4f68},
       {{"QUORVIK_FAILED_CALL", "ProgramCodeFlash"},
        {"QUORVIK_RESULT_CODE", "0x9e01d27b"},
        {"QUORVIK_BUS_ERROR", keyName},
        {"QUORVIK_BUS_ERROR_MESSAGE", "no"},
        {"QUORVIK_DEVICE_STATUS", "0x4f68"}}},
      {"UnkeyedNameWithinItsBound",
       false,
       {.call = "DetectDevices",
        .result = RPC_E_SERVERFAULT,
        .busError = BusError{"io.example." + std::string(300, 'x'), ""}},
       {{"QUORVIK_FAILED_CALL", "DetectDevices"},
        {"QUORVIK_RESULT_CODE", "0x80010105"},
        {"QUORVIK_BUS_ERROR", "io.example." + std::string(255 - 11, 'x')},
        {"QUORVIK_BUS_ERROR_MESSAGE", ""}}},
  };
}

class RunRecordOfAServerAnswer : public testing::TestWithParam<ServerAnswerCase> {};

TEST_P(RunRecordOfAServerAnswer, KeepsNoPartOfTheKeyInAKeyedRun) {
  const ServerAnswerCase& test = GetParam();
  RunRecord record{.device = R7(4077, {5, 2}), .failedCall = test.failed};
  if (test.keyed) {
    record.keyedDomain = 29;
  }
  const JournalFields sent = SentFor(record, Failure, "ERROR COMMUNICATING WITH SERVER");
  JournalFields recorded;
  for (const auto& [name, value] : sent) {
    if (name.starts_with("QUORVIK_FAILED_CALL") || name.starts_with("QUORVIK_RESULT_CODE") ||
        name.starts_with("QUORVIK_BUS_ERROR") || name.starts_with("QUORVIK_DEVICE_STATUS")) {
      recorded.insert({name, value});
    }
    if (test.keyed) {
      EXPECT_FALSE(HoldsPartOfTheKey(value)) << name << "=" << value;
    }
  }
  EXPECT_EQ(recorded, test.recorded);
}

INSTANTIATE_TEST_SUITE_P(Answers, RunRecordOfAServerAnswer, testing::ValuesIn(ServerAnswers()),
                         [](const testing::TestParamInfo<ServerAnswerCase>& info) {
                           return info.param.name;
                         });

// The type name is the server's: the field keeps its bytes, the message stays one printable line.
TEST(RunRecordEntryOfAnOddTypeName, KeepsItsBytesInTheFieldAndOneLineInTheMessage) {
  RunRecord record;
  record.device = ChosenDevice{"R\n7\x01\xe9\x7f", 1234, {4, 30}, std::nullopt};
  const JournalFields sent = SentFor(record, Failure, "RESET REJECTED");
  EXPECT_EQ(sent.at("QUORVIK_DEVICE_TYPE"), "R\n7\x01\xe9\x7f");
  EXPECT_EQ(sent.at("MESSAGE"),
            "Programming run ended: RESET REJECTED (device R?7???#1234, exit code 1)");
}

// The flash's own entry: what the run knows when it calls for the flash, under a message
// identifier of its own, with no ending.
TEST(FlashBeganEntry, HoldsTheDeviceTheReleaseAndTheGroupUnderItsOwnMessageId) {
  ThisRunRecord() = {.streamSha256 = std::string(64, 'a'),
                     .carriedRelease = CodeVersion{1, 7, 3},
                     .device = R7(1234, {4, 30}),
                     .identity = ChosenIdentity{1, 7},
                     .groupId = kGroupId};
  ForgetJournalEntries();
  SendFlashBeganRecord();
  ASSERT_EQ(JournalEntriesSent().size(), 1u);
  EXPECT_EQ(FieldsOf(JournalEntriesSent().front()),
            Plus(kProgrammedBenchR7, {{"MESSAGE_ID", wire::kFlashBeganMessageId},
                                      {"SYSLOG_IDENTIFIER", "quorvik"},
                                      {"MESSAGE",
                                       "Code flash began: device R7#1234, release 1.7.3, group "
                                       "0123abcd-4567-49ef-8a0b-1c2d3e4f5061"},
                                      {"PRIORITY", "5"},
                                      {"QUORVIK_STREAM_SHA256", std::string(64, 'a')}}));
}

}  // namespace
