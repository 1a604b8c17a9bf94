// The simulator's log where a service's goes: when its standard error is the journal's stream,
// each line is an entry with its priority, and a device's flash and reset (and a flash written
// without a shutdown lock) carry the group, the serial number and the status as fields named as
// the tool's record names them, so that one match finds both sides of a run. Elsewhere each line
// begins with its priority.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/journal_socket.h"
#include "tests/e2e/own_journal.h"
#include "tests/e2e/test_fleet.h"
#include "tests/e2e/tool_run.h"
#include "tests/support/journal_fields.h"
#include "wire/journal_record.h"

namespace {

// What the simulator is told its standard error is.
enum class JournalStream { kItsStandardError, kAnotherFile, kNone };

// A run of the tool that programs the R7 #1234, the entries that came to the journal, and what
// the simulator wrote on its standard error.
struct ProgrammingRun {
  int exitCode;
  std::vector<JournalFields> toolEntries;
  std::vector<JournalFields> simulatorEntries;
  std::string simulatorOutput;
};

std::vector<JournalFields> EntriesOf(const std::vector<std::string>& datagrams,
                                     const std::string& identifier) {
  std::vector<JournalFields> entries;
  for (const std::string& datagram : datagrams) {
    JournalFields fields = FieldsOf(JournalFieldsOf(datagram));
    if (fields["SYSLOG_IDENTIFIER"] == identifier) {
      entries.push_back(std::move(fields));
    }
  }
  return entries;
}

ProgrammingRun ProgramTheBenchR7(JournalSocket& journal, JournalStream stream) {
  const TestFolder folder;
  const std::filesystem::path output = folder / "vorlane-sim.output";
  const std::string told = stream == JournalStream::kItsStandardError ? output.string()
                           : stream == JournalStream::kAnotherFile    ? "/dev/null"
                                                                      : "";
  // The stream's device and inode in decimal, as systemd gives them to a service.
  const std::string journalStream =
      told.empty() ? "unset JOURNAL_STREAM\n"
                   : "export JOURNAL_STREAM=\"$(stat -L -c %d:%i '" + told + "')\"\n";
  const std::filesystem::path simulator = folder / "vorlane-sim";
  WriteTextFile(simulator, "#!/bin/sh\nexec 2>>'" + output.string() + "'\n" + journalStream +
                               "exec '" VORLANE_SIM "' \"$@\"\n");
  std::filesystem::permissions(simulator, std::filesystem::perms::owner_all);

  const ProcessResult process = RunToolUnderSim(QUORVIK_TOOL, WriteFleet(folder, SmallFleet()),
                                                folder / "state", "1234\n", simulator.string());
  const std::vector<std::string> datagrams = journal.Received();
  // sim-run has waited for the simulator's end: its output is whole.
  const std::vector<std::uint8_t> written = ReadBytes(output);
  // Of the tool's entries, the run's record; the entry of the flash's beginning comes before it.
  std::vector<JournalFields> runRecords = EntriesOf(datagrams, "quorvik");
  std::erase_if(runRecords, [](JournalFields& entry) {
    return entry["MESSAGE_ID"] != wire::kRunEndedMessageId;
  });
  return {process.exitCode, std::move(runRecords), EntriesOf(datagrams, "vorlane-sim"),
          std::string(written.begin(), written.end())};
}

class SimulatorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OwnJournalRefusal().empty()) {
      GTEST_SKIP() << "no journal socket of the test's own (" << OwnJournalRefusal() << ")";
    }
    journal.emplace();
  }

  std::optional<JournalSocket> journal;
};

TEST_F(SimulatorLogTest, InTheJournalOneMatchJoinsTheToolsRecordAndTheSimulatorsEntries) {
  const ProgrammingRun run = ProgramTheBenchR7(*journal, JournalStream::kItsStandardError);
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.toolEntries.size(), 1u);
  const std::string group = run.toolEntries.front().at("QUORVIK_GROUP_UUID");
  const std::string serial = run.toolEntries.front().at("QUORVIK_SERIAL_NUMBER");

  std::vector<JournalFields> ofTheGroup;
  std::copy_if(run.simulatorEntries.begin(), run.simulatorEntries.end(),
               std::back_inserter(ofTheGroup), [&group](const JournalFields& entry) {
                 return entry.count("QUORVIK_GROUP_UUID") == 1 &&
                        entry.at("QUORVIK_GROUP_UUID") == group;
               });
  const std::string device = "device 0 (serial 1234), group " + group + ": ";
  const auto outcome = [&](const std::string& what) {
    return JournalFields{{"MESSAGE", device + what},           {"PRIORITY", "6"},
                         {"SYSLOG_IDENTIFIER", "vorlane-sim"}, {"QUORVIK_GROUP_UUID", group},
                         {"QUORVIK_SERIAL_NUMBER", serial},    {"QUORVIK_DEVICE_STATUS", "0x0000"}};
  };
  // The sim-run bus has no login manager: the flash is written without a lock, and says so under
  // its group; the bus's own words end the line.
  const std::string withoutLock =
      "writing without a shutdown lock (org.freedesktop.DBus.Error."
      "ServiceUnknown: ";
  JournalFields unprotected = outcome(withoutLock);
  unprotected["PRIORITY"] = "4";
  unprotected.erase("QUORVIK_DEVICE_STATUS");
  ASSERT_FALSE(ofTheGroup.empty());
  EXPECT_EQ(ofTheGroup.front()["MESSAGE"].rfind(device + withoutLock, 0), 0u)
      << ofTheGroup.front()["MESSAGE"];
  ofTheGroup.front()["MESSAGE"] = device + withoutLock;
  // The written flash says what it left in the device, in the report's words.
  JournalFields written = outcome("flash written");
  written["QUORVIK_FLASH_OUTCOME"] = wire::kFlashWritten;
  // The reset says whether the device took it, as the report reads it.
  JournalFields reset = outcome("reset accepted");
  reset["QUORVIK_RESET_OUTCOME"] = wire::kResetAccepted;
  EXPECT_EQ(ofTheGroup, (std::vector<JournalFields>{unprotected, written, reset}));
  EXPECT_NE(
      std::find(run.simulatorEntries.begin(), run.simulatorEntries.end(),
                JournalFields{{"MESSAGE", "serving 3 devices as io.quorvik.ProgrammingServer"},
                              {"PRIORITY", "6"},
                              {"SYSLOG_IDENTIFIER", "vorlane-sim"}}),
      run.simulatorEntries.end());
  EXPECT_EQ(run.simulatorOutput, "") << "the journal has it all";
}

TEST_F(SimulatorLogTest, ElsewhereEachLineBeginsWithItsPriority) {
  for (const JournalStream stream : {JournalStream::kAnotherFile, JournalStream::kNone}) {
    const char* what = stream == JournalStream::kNone ? "no journal stream"
                                                      : "a journal stream that is not its own";
    const ProgrammingRun run = ProgramTheBenchR7(*journal, stream);
    ASSERT_EQ(run.exitCode, 0) << what;
    ASSERT_EQ(run.toolEntries.size(), 1u) << what;
    EXPECT_TRUE(run.simulatorEntries.empty()) << what;
    const std::string group = run.toolEntries.front().at("QUORVIK_GROUP_UUID");
    for (const std::string& line : std::vector<std::string>{
             "<6>vorlane-sim: serving 3 devices as io.quorvik.ProgrammingServer\n",
             "<6>vorlane-sim: device 0 (serial 1234), group " + group + ": flash written\n",
             "<6>vorlane-sim: device 0 (serial 1234), group " + group + ": reset accepted\n"}) {
      EXPECT_NE(run.simulatorOutput.find(line), std::string::npos)
          << what << ": " << line << "in:\n"
          << run.simulatorOutput;
    }
  }
}

}  // namespace
