/*
 * Checks how a run ends: through ExitWithMessage directly, or through CheckServerCall and
 * CheckDeviceStatus when a call fails or the device refuses. The order expected is COM
 * uninitialised, message written, journal entry sent, wait for the space bar, end with the exit
 * code. RunUntilEnd hands the ending back as a value, and hooks on the fakes note what had been
 * written or read at a given moment. The run record, the journal, the console keys and the last
 * bus error are shared between tests, so a test sets or clears those it examines.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/bus_error.h"
#include "platform/com.h"
#include "run_end/run_record.h"
#include "run_end/termination.h"
#include "tests/support/fakes.h"
#include "tests/support/journal_fields.h"
#include "tests/support/run_harness.h"

using namespace quorvik;

namespace {

TEST(ExitWithMessage, WritesTheTwoLinesAndEndsWithItsCode) {
  const std::pair<ExitCode, const char*> cases[] = {
      {Success, "PROGRAMMING SUCCESSFUL"},
      {Failure, "NO DEVICES FOUND"},
      {UnknownHeaderXVersion, "UNKNOWN CODE HEADER X VERSION"},
      {UnknownHeaderYVersion, "UNKNOWN CODE HEADER Y VERSION"},
  };
  for (const auto& [code, message] : cases) {
    // Copied into plain variables because not every compiler lets a lambda capture a structured
    // binding. The init captures further down, such as result = status, serve the same end.
    const ExitCode endCode = code;
    const char* endMessage = message;
    ScriptConsoleKeys({' '});
    const RunEnd end = RunUntilEnd([&] { ExitWithMessage(endCode, endMessage); });
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.exitCode, static_cast<int>(code));
    EXPECT_EQ(end.output, std::string(message) + "\nPress space to exit\n");
  }
}

TEST(ExitWithMessage, UninitialisesComBeforeWritingAnything) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // Differs from the empty string expected below, so the test also fails if the hook never runs.
  std::string writtenWhenClosed = "(never closed)";
  OnLocalServerConnectionsClosed([&] { writtenWhenClosed = CapturedOutputSoFar(); });
  ScriptConsoleKeys({' '});
  RunUntilEnd([] { ExitWithMessage(Failure, "CODE FLASH PROGRAM FAILED"); });
  // The hook refers to a local variable, so it must be gone before the test returns.
  OnLocalServerConnectionsClosed(nullptr);

  EXPECT_EQ(writtenWhenClosed, "");
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "COM is still initialised";
  CoUninitialize();
}

TEST(ExitWithMessage, WaitsForTheSpaceBarIgnoringEveryOtherKey) {
  constexpr int kEnter = '\r';
  constexpr int kEscape = 0x1B;
  constexpr int kInterrupt = 3;
  // Seven keys are ignored and the eighth, the space, ends the wait, so the x stays unread.
  // Escape, '[' and 'A' are the bytes a terminal sends for the up arrow, and 3 is Ctrl+C.
  ScriptConsoleKeys({kEnter, kEscape, 'q', kEscape, '[', 'A', kInterrupt, ' ', 'x'});
  const RunEnd end = RunUntilEnd([] { ExitWithMessage(Failure, "RESET REJECTED"); });
  EXPECT_EQ(ConsoleKeysRead(), 8);
  EXPECT_EQ(end.output, "RESET REJECTED\nPress space to exit\n");
}

TEST(ExitWithMessage, EndsAtOnceWhenNoKeyCanCome) {
  // The script runs out without a space. The wait must then end instead of hanging, and the exit
  // code must stay the one passed in.
  ScriptConsoleKeys({'a', 'b'});
  const RunEnd end = RunUntilEnd([] { ExitWithMessage(UnknownHeaderYVersion, "X"); });
  EXPECT_EQ(ConsoleKeysRead(), 2);
  EXPECT_EQ(end.exitCode, 129);
}

TEST(ExitWithMessage, SendsTheRunsRecordOnceTheMessageIsWrittenAndBeforeTheWait) {
  ThisRunRecord() = {};
  ThisRunRecord().carriedRelease = CodeVersion{1, 7, 3};
  ForgetJournalEntries();
  std::string writtenWhenSent = "(never sent)";
  int keysReadWhenSent = -1;
  OnJournalEntrySent([&] {
    writtenWhenSent = CapturedOutputSoFar();
    keysReadWhenSent = ConsoleKeysRead();
  });
  ScriptConsoleKeys({'x', ' '});
  const RunEnd end = RunUntilEnd([] { ExitWithMessage(UnknownHeaderXVersion, "NOT R7 CODE"); });
  OnJournalEntrySent(nullptr);

  EXPECT_EQ(end.output, "NOT R7 CODE\nPress space to exit\n");
  // Tests the beginning only: whether the prompt is already written when the entry goes out is
  // left open.
  EXPECT_TRUE(writtenWhenSent.starts_with("NOT R7 CODE\n")) << writtenWhenSent;
  // No key read yet means that the entry is sent before the wait, so a run whose prompt is never
  // answered is still on record.
  EXPECT_EQ(keysReadWhenSent, 0);
  ASSERT_EQ(JournalEntriesSent().size(), 1u);
  const JournalFields sent = FieldsOf(JournalEntriesSent().front());
  EXPECT_EQ(sent.at("QUORVIK_FINAL_MESSAGE"), "NOT R7 CODE");
  EXPECT_EQ(sent.at("QUORVIK_EXIT_CODE"), "128");
  EXPECT_EQ(sent.at("QUORVIK_RELEASE"), "1.7.3");
}

TEST(CheckServerCall, PassesSuccessAndEndsTheRunOnFailure) {
  // The sign decides: zero and positive results pass, S_FALSE and INT_MAX included, and negative
  // ones end the run.
  const std::pair<HRESULT, bool> cases[] = {
      {S_OK, false}, {S_FALSE, false}, {INT_MAX, false}, {-1, true}, {INT_MIN, true}};
  for (const auto& [status, ends] : cases) {
    ForgetJournalEntries();
    const RunEnd end = RunUntilEnd([result = status] { CheckServerCall(result, "GetVersion"); });
    EXPECT_EQ(end.ended, ends) << "status " << status;
    EXPECT_EQ(JournalEntriesSent().size(), ends ? 1u : 0u) << "status " << status;
    if (ends) {
      EXPECT_EQ(end.exitCode, 1);
      EXPECT_EQ(end.output, "ERROR COMMUNICATING WITH SERVER\nPress space to exit\n");
      // A loop instead of front, since the count above is checked with EXPECT and the list may be
      // empty here.
      for (const std::vector<std::string>& entry : JournalEntriesSent()) {
        EXPECT_EQ(FieldsOf(entry)["QUORVIK_FINAL_MESSAGE"], "ERROR COMMUNICATING WITH SERVER");
      }
    } else {
      EXPECT_EQ(end.output, "");
    }
  }
}

// The call's name, its result and the bus error the transport kept for it go on record; the
// console shows none of them.
TEST(CheckServerCall, RecordsTheCallItsResultAndTheBusErrorBehindIt) {
  const std::optional<BusError> errors[] = {
      std::nullopt, BusError{"org.freedesktop.DBus.Error.NoReply", "Remote peer disconnected"}};
  for (const std::optional<BusError>& error : errors) {
    ThisRunRecord() = {};
    ForgetJournalEntries();
    // The kept error outlives the run, so it is set for each case and cleared afterwards;
    // otherwise a later failure could record it as its own.
    KeepLastBusError(error);
    const RunEnd end = RunUntilEnd([] { CheckServerCall(RPC_E_SERVER_DIED, "ProgramCodeFlash"); });
    KeepLastBusError(std::nullopt);
    EXPECT_EQ(end.output, "ERROR COMMUNICATING WITH SERVER\nPress space to exit\n");
    ASSERT_EQ(JournalEntriesSent().size(), 1u);
    JournalFields sent = FieldsOf(JournalEntriesSent().front());
    EXPECT_EQ(sent["QUORVIK_FAILED_CALL"], "ProgramCodeFlash");
    EXPECT_EQ(sent["QUORVIK_RESULT_CODE"], "0x80010007");
    EXPECT_EQ(sent.count("QUORVIK_DEVICE_STATUS"), 0u);
    // Counted before the lookups below, because [] would insert a missing key with an empty value.
    EXPECT_EQ(sent.count("QUORVIK_BUS_ERROR"), error ? 1u : 0u);
    EXPECT_EQ(sent.count("QUORVIK_BUS_ERROR_MESSAGE"), error ? 1u : 0u);
    if (error) {
      EXPECT_EQ(sent["QUORVIK_BUS_ERROR"], error->name);
      EXPECT_EQ(sent["QUORVIK_BUS_ERROR_MESSAGE"], error->message);
    }
  }
}

TEST(CheckDeviceStatus, PassesZeroAndEndsTheRunWithTheRefusalAndTheStatusOnRecord) {
  // Pairs a status with its text on record, null where the run goes on. The text has four
  // lower-case hexadecimal digits, so 1 gives 0x0001. Unlike a call's result, the status has no
  // sign: 0xFFFF ends the run like any other value but zero.
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0, nullptr}, {1, "0x0001"}, {0x0204, "0x0204"}, {0xFFFF, "0xffff"}};
  for (const auto& [status, recorded] : cases) {
    ThisRunRecord() = {};
    ForgetJournalEntries();
    const RunEnd end = RunUntilEnd(
        [value = status] { CheckDeviceStatus(value, "RequestReset", "RESET REJECTED"); });
    EXPECT_EQ(end.ended, recorded != nullptr) << status;
    if (recorded == nullptr) {
      EXPECT_TRUE(JournalEntriesSent().empty());
      continue;
    }
    EXPECT_EQ(end.output, "RESET REJECTED\nPress space to exit\n");
    ASSERT_EQ(JournalEntriesSent().size(), 1u);
    JournalFields sent = FieldsOf(JournalEntriesSent().front());
    EXPECT_EQ(sent["QUORVIK_FAILED_CALL"], "RequestReset");
    EXPECT_EQ(sent["QUORVIK_DEVICE_STATUS"], recorded);
    // Here the call itself went through and the device said no, so there is a status but no result
    // code.
    EXPECT_EQ(sent.count("QUORVIK_RESULT_CODE"), 0u);
  }
}

}  // namespace
