// The record every run of the built tool leaves in the system journal, received on a journal
// socket of the test's own: one entry per run that ends through its final message, whichever it
// is, sent before the key wait, with why a failed run failed; one entry more just before the
// flash, which a run killed during the flash leaves too; a group identifier that is the one the
// simulator logs; the carried stream's digest as the packer prints it; and a transcript that is
// the same with a journal, without one, and with one that has gone away.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>

#include "tests/e2e/journal_socket.h"
#include "tests/e2e/own_journal.h"
#include "tests/e2e/sim_bus.h"
#include "tests/e2e/small_fleet_transcript.h"
#include "tests/e2e/terminal_session.h"
#include "tests/e2e/test_fleet.h"
#include "tests/e2e/tool_run.h"
#include "tests/support/journal_fields.h"
#include "wire/journal_record.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using wire::kFlashBeganMessageId;
using wire::kRunEndedMessageId;

const std::string kHeaderXTool = QUORVIK_ODD_TOOLS "/quorvik_carrying_header-x";

using FleetChange = std::function<void(json&)>;

struct RecordedRun {
  const char* name;
  std::string tool;
  const char* typed;
  FleetChange fleet;
  int exitCode;
  // Every field of the tool's entry but those of every entry, the group's identifier and the
  // flash figure.
  JournalFields fields;
  bool grouped = false;     // a group identifier was made
  bool flashed = false;     // the flash figure was shown
  bool flashBegan = false;  // the flash was called for
  // Fields whose text is another program's (the bus daemon's): present, whatever they say.
  std::vector<std::string> present = {};
  // What the simulator logged under the group: the outcomes of the flash and reset the device
  // performed (a refusal the fleet's faults answer at once is no flash the device performed).
  std::vector<std::string> groupLogged = {};
  // The tool reads its key file in the folder it runs in, where one open to all is put.
  bool keyFileOpenToOthers = false;
};

void PrintTo(const RecordedRun& run, std::ostream* out) {
  *out << run.name;
}

const FleetChange kSmallFleet = [](json&) {};

// The small fleet with one fault: `call` answered as `answer` says.
FleetChange WithFault(const char* call, json answer) {
  answer["call"] = call;
  return [answer](json& fleet) { fleet["faults"] = json::array({answer}); };
}

// The 16 digits of the keyed tool's key, as its key file holds them.
std::string KeyedToolKeyDigits() {
  const std::vector<std::uint8_t> file = ReadBytes(QUORVIK_KEYED_TOOL_KEY_FILE);
  if (file.size() < 16) {
    ADD_FAILURE() << "cannot read the key of " << QUORVIK_KEYED_TOOL_KEY_FILE;
    return "";
  }
  return std::string(file.begin(), file.begin() + 16);
}

// The small fleet opened by the keyed tool's key, with one fault: `call` answered as `answer`
// says.
FleetChange KeyedWithFault(const char* call, json answer) {
  return [call, answer](json& fleet) {
    fleet["domainKeyFile"] = QUORVIK_KEYED_TOOL_KEY_FILE;
    WithFault(call, answer)(fleet);
  };
}

// What a keyed run records in place of an answer of the server's that it does not know.
constexpr const char* kLeftOut = "(left out in a keyed run)";

const JournalFields kEveryEntry = {{"MESSAGE_ID", kRunEndedMessageId},
                                   {"SYSLOG_IDENTIFIER", "quorvik"}};

// Why a server call ended the run, as the record names it.
JournalFields FailedCall(const char* call, const char* resultCode) {
  return {{"QUORVIK_FAILED_CALL", call}, {"QUORVIK_RESULT_CODE", resultCode}};
}
JournalFields Refused(const char* call, const char* deviceStatus) {
  return {{"QUORVIK_FAILED_CALL", call}, {"QUORVIK_DEVICE_STATUS", deviceStatus}};
}
// The simulator's answer to a fault rule's `error`.
JournalFields BusError(const char* name) {
  return {{"QUORVIK_BUS_ERROR", name}, {"QUORVIK_BUS_ERROR_MESSAGE", "as the fleet's faults ask"}};
}

const JournalFields kBenchR7 = {{"QUORVIK_RELEASE", "1.7.3"},
                                {"QUORVIK_DEVICE_TYPE", "R7"},
                                {"QUORVIK_SERIAL_NUMBER", "1234"},
                                {"QUORVIK_BOOT_VERSION", "4.30"},
                                {"QUORVIK_PREVIOUS_CODE_VERSION", "1.6.0"},
                                {"QUORVIK_IDENTITY_GROUP", "1"},
                                {"QUORVIK_IDENTITY_ID", "7"}};

JournalFields Joined(JournalFields fields, const JournalFields& more) {
  fields.insert(more.begin(), more.end());
  return fields;
}

JournalFields Ending(const std::string& summary, const std::string& message, int exitCode) {
  return {{"MESSAGE", "Programming run ended: " + message + " (" + summary + "exit code " +
                          std::to_string(exitCode) + ")"},
          {"PRIORITY", exitCode == 0 ? "6" : "3"},
          {"QUORVIK_FINAL_MESSAGE", message},
          {"QUORVIK_EXIT_CODE", std::to_string(exitCode)}};
}

const RecordedRun kProgrammed = {
    .name = "Programmed",
    .tool = QUORVIK_TOOL,
    .typed = "1234\n",
    .fleet = kSmallFleet,
    .exitCode = 0,
    .fields =
        Joined(kBenchR7, Ending("device R7#1234, release 1.7.3, ", "PROGRAMMING SUCCESSFUL", 0)),
    .grouped = true,
    .flashed = true,
    .flashBegan = true,
    .groupLogged = {"flash written", "reset accepted"}};

const RecordedRun kFlashRefused = {
    .name = "DeviceRefusedTheFlash",
    .tool = QUORVIK_TOOL,
    .typed = "1234\n",
    .fleet = WithFault("ProgramCodeFlash", {{"status", 0x0204}}),
    .exitCode = 1,
    .fields = Joined(Joined(kBenchR7, Refused("ProgramCodeFlash", "0x0204")),
                     Ending("device R7#1234, release 1.7.3, ", "CODE FLASH PROGRAM FAILED", 1)),
    .grouped = true,
    .flashBegan = true};

const RecordedRun kNoDeviceChosen = {
    .name = "NoDeviceChosen",
    .tool = QUORVIK_TOOL,
    .typed = "9999\n",
    .fleet = kSmallFleet,
    .exitCode = 1,
    .fields = Joined(
        {{"QUORVIK_RELEASE", "1.7.3"}},
        Ending("release 1.7.3, ", "THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND", 1))};

const JournalFields kBenchR9 = {{"QUORVIK_RELEASE", "1.7.3"},
                                {"QUORVIK_DEVICE_TYPE", "R9"},
                                {"QUORVIK_SERIAL_NUMBER", "4077"},
                                {"QUORVIK_BOOT_VERSION", "4.30"},
                                {"QUORVIK_PREVIOUS_CODE_VERSION", "1.6.0"},
                                {"QUORVIK_KEYED_DOMAIN", "29"}};

const RecordedRun kRecordedRuns[] = {
    kProgrammed,
    {.name = "ProgrammedWithTheKey",
     .tool = QUORVIK_KEYED_TOOL,
     .typed = "4077\n",
     .fleet = [](json& fleet) { fleet["domainKeyFile"] = QUORVIK_KEYED_TOOL_KEY_FILE; },
     .exitCode = 0,
     .fields =
         Joined(kBenchR9, Ending("device R9#4077, release 1.7.3, ", "PROGRAMMING SUCCESSFUL", 0)),
     .grouped = true,
     .flashed = true,
     .flashBegan = true,
     .groupLogged = {"flash written", "reset accepted"}},
    // The keyed domain is the one whose key was tried, though the key never left its file.
    {.name = "KeyFileRefused",
     .tool = QUORVIK_KEY_HERE_TOOL,
     .typed = "4077\n",
     .fleet = kSmallFleet,
     .exitCode = 1,
     .fields = Joined(kBenchR9, Ending("device R9#4077, release 1.7.3, ",
                                       "DOMAIN ACCESS KEY FILE IS OPEN TO GROUP OR OTHERS "
                                       "(domain-access.key)",
                                       1)),
     .keyFileOpenToOthers = true},
    // The identity is the one chosen, though the device could not be opened under it.
    {.name = "NoCodeProgrammingUnderTheIdentity",
     .tool = QUORVIK_TOOL,
     .typed = "1234\n",
     .fleet = WithFault("OpenCodeProgramming", {{"reference", nullptr}}),
     .exitCode = 1,
     .fields = Joined(kBenchR7, Ending("device R7#1234, release 1.7.3, ",
                                       "COULD NOT ACQUIRE CODE PROGRAMMING INTERFACE", 1))},
    // The group is the one the run asked for, though the device refused it.
    {.name = "GroupRefused",
     .tool = QUORVIK_TOOL,
     .typed = "1234\n",
     .fleet = WithFault("AcquireProgrammingGroup", {{"status", 0x0101}}),
     .exitCode = 1,
     .fields = Joined(Joined(kBenchR7, Refused("AcquireProgrammingGroup", "0x0101")),
                      Ending("device R7#1234, release 1.7.3, ",
                             "COULD NOT ACQUIRE CODE PROGRAMMING GROUP AT DEVICE", 1)),
     .grouped = true},
    kFlashRefused,
    // A server's negative result comes in a reply: no bus error is behind it.
    {.name = "ServerResultOpeningTheDevice",
     .tool = QUORVIK_TOOL,
     .typed = "1234\n",
     .fleet = WithFault("OpenDevice", {{"hresult", "0x80004005"}}),
     .exitCode = 1,
     .fields =
         Joined(Joined(kBenchR7, FailedCall("OpenDevice", "0x80004005")),
                Ending("device R7#1234, release 1.7.3, ", "ERROR COMMUNICATING WITH SERVER", 1))},
    {.name = "BusErrorDetectingDevices",
     .tool = QUORVIK_TOOL,
     .typed = "1234\n",
     .fleet = WithFault("DetectDevices", {{"error", "org.example.Error.Refused"}}),
     .exitCode = 1,
     .fields = Joined(
         Joined({{"QUORVIK_RELEASE", "1.7.3"}}, Joined(FailedCall("DetectDevices", "0x80010105"),
                                                       BusError("org.example.Error.Refused"))),
         Ending("release 1.7.3, ", "ERROR COMMUNICATING WITH SERVER", 1))},
    // Once the key has gone to the server, neither the server's text nor a name the tool does
    // not know is kept: either could repeat the key.
    {.name = "BusErrorOpeningWithTheKey",
     .tool = QUORVIK_KEYED_TOOL,
     .typed = "4077\n",
     .fleet = KeyedWithFault("OpenCodeProgrammingByKey", {{"error", "org.example.Error.Refused"}}),
     .exitCode = 1,
     .fields =
         Joined(Joined(kBenchR9, Joined(FailedCall("OpenCodeProgrammingByKey", "0x80010105"),
                                        {{"QUORVIK_BUS_ERROR", kLeftOut}})),
                Ending("device R9#4077, release 1.7.3, ", "ERROR COMMUNICATING WITH SERVER", 1))},
    {.name = "BusErrorNamedAfterTheKey",
     .tool = QUORVIK_KEYED_TOOL,
     .typed = "4077\n",
     .fleet =
         [](json& fleet) {
           KeyedWithFault("OpenCodeProgrammingByKey",
                          {{"error", "io.example.Key" + KeyedToolKeyDigits()}})(fleet);
         },
     .exitCode = 1,
     .fields =
         Joined(Joined(kBenchR9, Joined(FailedCall("OpenCodeProgrammingByKey", "0x80010105"),
                                        {{"QUORVIK_BUS_ERROR", kLeftOut}})),
                Ending("device R9#4077, release 1.7.3, ", "ERROR COMMUNICATING WITH SERVER", 1))},
    // A device's status is the server's to choose too: four of the key's digits here.
    {.name = "StatusOfTheKeyedFlash",
     .tool = QUORVIK_KEYED_TOOL,
     .typed = "4077\n",
     .fleet = KeyedWithFault("ProgramCodeFlash", {{"status", 0xe5f6}}),
     .exitCode = 1,
     .fields = Joined(Joined(kBenchR9, Refused("ProgramCodeFlash", kLeftOut)),
                      Ending("device R9#4077, release 1.7.3, ", "CODE FLASH PROGRAM FAILED", 1)),
     .grouped = true,
     .flashBegan = true},
    // The server dies during the flash: the bus says so, in words of its own.
    {.name = "ServerDiedDuringTheFlash",
     .tool = QUORVIK_TOOL,
     .typed = "1234\n",
     .fleet = WithFault("ProgramCodeFlash", {{"crash", true}}),
     .exitCode = 1,
     .fields = Joined(
         Joined(kBenchR7, Joined(FailedCall("ProgramCodeFlash", "0x80010007"),
                                 {{"QUORVIK_BUS_ERROR", "org.freedesktop.DBus.Error.NoReply"}})),
         Ending("device R7#1234, release 1.7.3, ", "ERROR COMMUNICATING WITH SERVER", 1)),
     .grouped = true,
     .flashBegan = true,
     .present = {"QUORVIK_BUS_ERROR_MESSAGE"}},
    // A server that cannot read its fleet's key file was never started: it says so to the call
    // that activated it.
    {.name = "ServerCouldNotStart",
     .tool = QUORVIK_TOOL,
     .typed = "1234\n",
     .fleet = [](json& fleet) { fleet["domainKeyFile"] = "no-such-domain.key"; },
     .exitCode = 1,
     .fields = Joined(
         Joined({{"QUORVIK_RELEASE", "1.7.3"}},
                Joined(FailedCall("CoCreateInstance", "0x80080005"),
                       {{"QUORVIK_BUS_ERROR", "io.quorvik.ProgrammingServer.Error.NotStarted"}})),
         Ending("release 1.7.3, ", "ERROR COMMUNICATING WITH SERVER", 1)),
     .present = {"QUORVIK_BUS_ERROR_MESSAGE"}},
    kNoDeviceChosen,
    {.name = "BlockRefusedBeforeItsRelease",
     .tool = kHeaderXTool,
     .typed = "1234\n",
     .fleet = kSmallFleet,
     .exitCode = 128,
     .fields = Ending("", "UNKNOWN CODE HEADER X VERSION", 128)},
};

struct ToolRun {
  ProcessResult process;
  std::string simulatorLog;
};

ToolRun RunTool(const RecordedRun& run) {
  const TestFolder folder;
  json fleet = SmallFleet();
  run.fleet(fleet);
  ProcessOptions options;
  if (run.keyFileOpenToOthers) {
    const std::filesystem::path keyFile = folder / "domain-access.key";
    WriteTextFile(keyFile, TestDomainKeyDigits() + "\n");
    chmod(keyFile.c_str(), 0644);
    options.workingFolder = folder.Path();
  }
  const std::filesystem::path state = folder / "state";
  ToolRun toolRun;
  toolRun.process =
      RunToolUnderSim(run.tool, WriteFleet(folder, fleet), state, run.typed, VORLANE_SIM, options);
  // sim-run has waited for the simulator's end: its log is whole.
  const std::vector<std::uint8_t> log = ReadBytes(state / "vorlane-sim.log");
  toolRun.simulatorLog.assign(log.begin(), log.end());
  return toolRun;
}

// The figure of "complete (S.SSSsecs)" in a transcript; empty when there is none.
std::string FlashFigure(const std::string& transcript) {
  const std::string head = "complete (";
  const std::size_t figure = transcript.find(head);
  const std::size_t tail = transcript.find("secs)", figure);
  if (figure == std::string::npos || tail == std::string::npos) {
    return "";
  }
  return transcript.substr(figure + head.size(), tail - figure - head.size());
}

// A key's 16 digits in either case, or its 8 bytes, anywhere in `bytes`.
bool HoldsTheKey(const std::string& bytes) {
  const std::string digits = KeyedToolKeyDigits();
  if (digits.empty()) {
    return false;
  }
  std::string raw;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    raw += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  std::string lower = bytes;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find(digits) != std::string::npos || bytes.find(raw) != std::string::npos;
}

// The tool's entries among what came: other programs of the test may send theirs.
std::vector<std::string> ToolDatagrams(const std::vector<std::string>& datagrams) {
  std::vector<std::string> tool;
  std::copy_if(datagrams.begin(), datagrams.end(), std::back_inserter(tool),
               [](const std::string& datagram) {
                 return datagram.find("\nSYSLOG_IDENTIFIER=quorvik\n") != std::string::npos;
               });
  return tool;
}

// The tool's entries of one kind.
std::vector<JournalFields> EntriesOf(const std::vector<std::string>& datagrams,
                                     const std::string& messageId) {
  std::vector<JournalFields> entries;
  for (const std::string& datagram : ToolDatagrams(datagrams)) {
    JournalFields fields = FieldsOf(JournalFieldsOf(datagram));
    if (fields["MESSAGE_ID"] == messageId) {
      entries.push_back(std::move(fields));
    }
  }
  return entries;
}

// The SHA-256 of the stream `tool` carries, as the packer's inspection prints it.
std::string CarriedStreamSha256(const std::string& tool) {
  const ProcessResult inspected = RunProcess({QUORVIK_PACK, "inspect", tool});
  const std::string head = "\nsha256: ";
  const std::size_t at = inspected.output.find(head);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no sha256 in:\n" << inspected.output;
    return "";
  }
  return inspected.output.substr(at + head.size(), 64);
}

class WithAJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OwnJournalRefusal().empty()) {
      GTEST_SKIP() << "no journal socket of the test's own (" << OwnJournalRefusal()
                   << "): the records cannot be received without sending them to the machine's "
                      "journal";
    }
    journal.emplace();
  }

  std::optional<JournalSocket> journal;
};

class RecordOfARun : public WithAJournal, public ::testing::WithParamInterface<RecordedRun> {};

TEST_P(RecordOfARun, HoldsWhatTheRunLearnedAndHowItEnded) {
  const RecordedRun& run = GetParam();
  const ToolRun toolRun = RunTool(run);
  const ProcessResult& result = toolRun.process;
  EXPECT_EQ(result.exitCode, run.exitCode) << result.output;

  const std::vector<std::string> datagrams = journal->Received();
  for (const std::string& datagram : ToolDatagrams(datagrams)) {
    EXPECT_FALSE(HoldsTheKey(datagram));
  }
  const std::vector<JournalFields> ended = EntriesOf(datagrams, kRunEndedMessageId);
  const std::vector<JournalFields> began = EntriesOf(datagrams, kFlashBeganMessageId);
  ASSERT_EQ(ended.size(), 1u) << "one entry per run";
  ASSERT_EQ(began.size(), run.flashBegan ? 1u : 0u) << "one entry per flash";
  EXPECT_EQ(ToolDatagrams(datagrams).size(), ended.size() + began.size());
  JournalFields fields = ended.front();

  // Every run has loaded what its tool carries, and names those bytes as the packer does.
  EXPECT_EQ(fields["QUORVIK_STREAM_SHA256"], CarriedStreamSha256(run.tool));
  fields.erase("QUORVIK_STREAM_SHA256");
  for (const std::string& name : run.present) {
    EXPECT_FALSE(fields[name].empty()) << name;
    fields.erase(name);
  }
  if (run.flashBegan) {
    // The flash's entry holds what the run knew when it called for the flash, the same group.
    JournalFields flash = began.front();
    EXPECT_EQ(flash["QUORVIK_GROUP_UUID"], fields["QUORVIK_GROUP_UUID"]);
    EXPECT_EQ(flash["QUORVIK_STREAM_SHA256"], CarriedStreamSha256(run.tool));
    EXPECT_EQ(flash["MESSAGE"], "Code flash began: device " + fields["QUORVIK_DEVICE_TYPE"] + "#" +
                                    fields["QUORVIK_SERIAL_NUMBER"] + ", release " +
                                    fields["QUORVIK_RELEASE"] + ", group " +
                                    fields["QUORVIK_GROUP_UUID"]);
    for (const char* name : {"QUORVIK_DEVICE_TYPE", "QUORVIK_SERIAL_NUMBER", "QUORVIK_RELEASE",
                             "QUORVIK_BOOT_VERSION", "QUORVIK_PREVIOUS_CODE_VERSION"}) {
      EXPECT_EQ(flash[name], fields[name]) << name;
    }
    for (const char* name : {"QUORVIK_FINAL_MESSAGE", "QUORVIK_EXIT_CODE", "QUORVIK_FLASH_SECONDS",
                             "QUORVIK_FAILED_CALL"}) {
      EXPECT_EQ(flash.count(name), 0u) << name;
    }
  }

  EXPECT_EQ(fields.count("QUORVIK_GROUP_UUID"), run.grouped ? 1u : 0u);
  if (run.grouped) {
    EXPECT_TRUE(IsRandomUuidText(fields["QUORVIK_GROUP_UUID"])) << fields["QUORVIK_GROUP_UUID"];
  }
  // The simulator's lines of the same flash and reset name the group as the record does.
  for (const std::string& outcome : run.groupLogged) {
    EXPECT_NE(toolRun.simulatorLog.find("), group " + fields["QUORVIK_GROUP_UUID"] + ": " +
                                        outcome + "\n"),
              std::string::npos)
        << outcome << " of the recorded group, in:\n"
        << toolRun.simulatorLog;
  }
  fields.erase("QUORVIK_GROUP_UUID");
  EXPECT_EQ(fields.count("QUORVIK_FLASH_SECONDS"), run.flashed ? 1u : 0u);
  if (run.flashed) {
    EXPECT_EQ(fields["QUORVIK_FLASH_SECONDS"], FlashFigure(result.output)) << result.output;
  }
  fields.erase("QUORVIK_FLASH_SECONDS");
  EXPECT_EQ(fields, Joined(run.fields, kEveryEntry));
}

INSTANTIATE_TEST_SUITE_P(Runs, RecordOfARun, ::testing::ValuesIn(kRecordedRuns),
                         [](const ::testing::TestParamInfo<RecordedRun>& info) {
                           return std::string(info.param.name);
                         });

// Two runs, two groups.
TEST_F(WithAJournal, EachRunRecordsAGroupOfItsOwn) {
  RunTool(kProgrammed);
  RunTool(kProgrammed);
  const std::vector<JournalFields> ended = EntriesOf(journal->Received(), kRunEndedMessageId);
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_NE(ended[0].at("QUORVIK_GROUP_UUID"), ended[1].at("QUORVIK_GROUP_UUID"));
}

// At a terminal the run waits for the space bar; its record is in the journal already.
TEST_F(WithAJournal, ARunWaitingAtThePromptIsRecordedAlready) {
  const TestFolder folder;
  std::vector<std::string> command =
      SimRunCommand(WriteFleet(folder, SmallFleet()), folder / "state");
  command.push_back(QUORVIK_TOOL);
  TerminalSession terminal(command);
  ASSERT_TRUE(terminal.WaitForOutput(kSerialPrompt)) << terminal.Output();
  terminal.Type("1234\r");
  ASSERT_TRUE(terminal.WaitForOutput("Press space to exit\r\n")) << terminal.Output();
  ASSERT_TRUE(terminal.WaitForKeyByKey());

  ASSERT_TRUE(journal->WaitForDatagram());
  EXPECT_FALSE(terminal.ExitCodeWithin(0ms)) << "the run did not wait for the space bar";
  const std::vector<JournalFields> ended = EntriesOf(journal->Received(), kRunEndedMessageId);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended.front().at("QUORVIK_FINAL_MESSAGE"), "PROGRAMMING SUCCESSFUL");

  terminal.Type(" ");
  EXPECT_EQ(terminal.ExitCodeWithin(30s), 0);
  EXPECT_TRUE(ToolDatagrams(journal->Received()).empty()) << "a second entry for one run";
}

// Killed during the flash, the run sends no ending; the flash's own entry has gone out before it.
TEST_F(WithAJournal, ARunKilledDuringTheFlashLeavesItsFlashBeganEntry) {
  const TestFolder folder;
  json fleet = SmallFleet();
  // Long enough for the kill to come during it, short enough that a server that lets a flash
  // finish before it stops is not waited for long.
  fleet["devices"][0]["flashSeconds"] = 20;
  const SimBus bus(WriteFleet(folder, fleet), folder / "state");
  RunningProcess tool({QUORVIK_TOOL}, {.ownSession = true});
  tool.Write("1234\n");
  std::vector<std::string> datagrams;
  while (EntriesOf(datagrams, kFlashBeganMessageId).empty() && journal->WaitForDatagram()) {
    const std::vector<std::string> more = journal->Received();
    datagrams.insert(datagrams.end(), more.begin(), more.end());
  }
  ASSERT_EQ(EntriesOf(datagrams, kFlashBeganMessageId).size(), 1u);
  tool.Signal(SIGKILL);
  const ProcessResult killed = tool.Finish();
  EXPECT_EQ(killed.exitCode, 128 + SIGKILL);
  EXPECT_TRUE(killed.output.ends_with("Code flash program ... ")) << killed.output;

  const std::vector<std::string> rest = journal->Received();
  datagrams.insert(datagrams.end(), rest.begin(), rest.end());
  EXPECT_TRUE(EntriesOf(datagrams, kRunEndedMessageId).empty());
  JournalFields flash = EntriesOf(datagrams, kFlashBeganMessageId).front();
  const std::string groupId = flash["QUORVIK_GROUP_UUID"];
  EXPECT_TRUE(IsRandomUuidText(groupId)) << groupId;
  EXPECT_EQ(flash["QUORVIK_STREAM_SHA256"], CarriedStreamSha256(QUORVIK_TOOL));
  flash.erase("QUORVIK_GROUP_UUID");
  flash.erase("QUORVIK_STREAM_SHA256");
  EXPECT_EQ(flash, Joined(kBenchR7, {{"MESSAGE_ID", kFlashBeganMessageId},
                                     {"SYSLOG_IDENTIFIER", "quorvik"},
                                     {"PRIORITY", "5"},
                                     {"MESSAGE",
                                      "Code flash began: device R7#1234, release "
                                      "1.7.3, group " +
                                          groupId}}));
}

// The journal as a station may have it.
enum class Journal { kNone, kGone };

class WithoutAJournal : public WithAJournal, public ::testing::WithParamInterface<RecordedRun> {};

TEST_P(WithoutAJournal, TheRunPrintsTheSameTranscriptAndEndsTheSame) {
  const RecordedRun& run = GetParam();
  const ProcessResult recorded = RunTool(run).process;
  ASSERT_EQ(EntriesOf(journal->Received(), kRunEndedMessageId).size(), 1u);
  journal.reset();

  for (const Journal state : {Journal::kNone, Journal::kGone}) {
    if (state == Journal::kGone) {
      LeaveDeadJournalSocket();
    }
    const ProcessResult unrecorded = RunTool(run).process;
    const char* what = state == Journal::kNone ? "no journal" : "a journal gone away";
    EXPECT_EQ(WithFlashTimeHidden(unrecorded.output), WithFlashTimeHidden(recorded.output)) << what;
    EXPECT_EQ(unrecorded.exitCode, recorded.exitCode) << what;
  }
  std::filesystem::remove(kJournalSocket);
}

INSTANTIATE_TEST_SUITE_P(Runs, WithoutAJournal,
                         ::testing::Values(kProgrammed, kFlashRefused, kNoDeviceChosen),
                         [](const ::testing::TestParamInfo<RecordedRun>& info) {
                           return std::string(info.param.name);
                         });

// The catalog explains both entries to whoever reads the journal with explanations
// (journalctl -x).
TEST(Catalog, ExplainsTheRunEndedAndTheFlashBeganMessages) {
  const TestFolder root;
  const std::filesystem::path catalogs = root / "usr/lib/systemd/catalog";
  std::filesystem::create_directories(catalogs);
  std::filesystem::copy_file(QUORVIK_SOURCE_DIR "/dist/quorvik.catalog",
                             catalogs / "quorvik.catalog");
  const std::string rootOption = "--root=" + root.Path().string();
  ASSERT_EQ(RunProcess({"journalctl", rootOption, "--update-catalog"}).exitCode, 0);
  const std::pair<const char*, const char*> subjects[] = {
      {kRunEndedMessageId, "A programming run ended"},
      {kFlashBeganMessageId, "A code flash began"}};
  for (const auto& [id, subject] : subjects) {
    const ProcessResult listed = RunProcess({"journalctl", rootOption, "--list-catalog", id});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.output, std::string(id) + " quorvik: " + subject + "\n");
  }
}

}  // namespace
