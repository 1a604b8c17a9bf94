// The built tool against the simulator, end to end: what the operator sees, the exit code and
// what reached the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "tests/e2e/sim_bus.h"
#include "tests/e2e/test_fleet.h"
#include "tests/e2e/tool_run.h"

namespace {

// The size of the block the tool carries, which is also the size of the file the simulator keeps
// for a programmed device.
constexpr std::size_t kCarriedBlockBytes = 1'653'248;
// Where the tool writes the time of programming into the block, as 32 bits of seconds, before it
// sends the block.
constexpr std::size_t kProgrammedTimeOffset = 52;

// Reads four bytes, least significant first: 78 56 34 12 gives 0x12345678. Each byte is widened
// before its shift, since a plain byte would become a signed int and 0x80 or more shifted by 24
// would not fit. A block that is too short makes at() throw.
std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes.at(offset)) |
         static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8 |
         static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16 |
         static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
}

// Two runs share one state folder. The first programs the device and its stored block is compared
// with the carried one; the second only detects, which shows that the new release outlived the
// first simulator.
TEST(ToolRun, ProgramsTheChosenDeviceAndShowsItsNewCodeNextTime) {
  TestFolder folder;
  const std::filesystem::path fleet = WriteFleet(folder, SmallFleet());
  // Taken on both sides of the run, so that the time in the block can be checked against a range,
  // both ends included.
  const std::time_t before = std::time(nullptr);
  const ProcessResult run = RunToolUnderSim(QUORVIK_TOOL, fleet, folder / "state", "1234\n");
  const std::time_t after = std::time(nullptr);

  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::vector<std::string> lines = LinesOf(run.output);
  // Standard input is no terminal, so the typed number is not echoed after the prompt.
  const std::vector<std::string> expected = {
      "Ready to program R7 firmware release 1.7.3(0)",
      "Found : R7#1234 (Bench) BootV4.30 CodeV1.6.0",
      "Found : R9#4077 (Bench) BootV4.30 CodeV1.6.0",
      "Found : R3#2001 (Bench) BootV4.30 CodeV1.6.0",
      "Please enter the serial number of the device you wish to program : "
      "Access as Supervisor : Full access",
      "Access as Operator : Read only",
      "Code flash program ... complete (*secs)",
      "Reset request ... accepted",
      "PROGRAMMING SUCCESSFUL",
      "Press space to exit",
  };
  // The one extra line is the banner, of which only the start is compared. The test stops here on
  // a wrong count, because the loop below indexes `lines` up to the last expected entry.
  ASSERT_EQ(lines.size(), expected.size() + 1) << run.output;
  EXPECT_EQ(lines[0].rfind("Quorvik ", 0), 0u) << "the banner";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // This entry is a placeholder, not the literal text: the seconds differ from run to run, so
    // only the form of the line is checked.
    if (expected[i] == "Code flash program ... complete (*secs)") {
      EXPECT_TRUE(IsTimedFlashLine(lines[i + 1])) << lines[i + 1];
    } else {
      EXPECT_EQ(lines[i + 1], expected[i]);
    }
  }

  const std::vector<std::uint8_t> block = ReadBytes(folder / "state" / "device-R7-1234.block");
  // Must hold before the fixed offsets and the copies below are used.
  ASSERT_EQ(block.size(), kCarriedBlockBytes);
  EXPECT_TRUE(CarriesCrc32Bzip2(block));
  const std::uint32_t programmedTime = U32At(block, kProgrammedTimeOffset);
  EXPECT_GE(programmedTime, static_cast<std::uint32_t>(before));
  EXPECT_LE(programmedTime, static_cast<std::uint32_t>(after));
  std::vector<std::uint8_t> carried = ReadBytes(QUORVIK_CARRIED_BLOCK);
  ASSERT_EQ(carried.size(), block.size());
  // The stored block may differ from the carried one in two places: the time, and the checksum,
  // which changes with it. Both are copied over, so the comparison then covers every other byte.
  std::copy_n(block.begin() + kProgrammedTimeOffset, 4, carried.begin() + kProgrammedTimeOffset);
  std::copy_n(block.end() - 4, 4, carried.end() - 4);
  EXPECT_TRUE(carried == block) << "beyond its time and checksum, the carried block";

  // Empty input gives no serial number, so this run gets as far as the device list and programs
  // nothing.
  const ProcessResult next = RunToolUnderSim(QUORVIK_TOOL, fleet, folder / "state", "");
  EXPECT_NE(next.output.find("Found : R7#1234 (Bench) BootV4.30 CodeV1.7.3\n"), std::string::npos)
      << next.output;
}

TEST(ToolRun, ProgramsADeviceOfTheKeyedDomainWithTheKeyFile) {
  TestFolder folder;
  nlohmann::json fleet = SmallFleet();
  // Replaces the test key's file name with the key file that belongs to the keyed tool. WriteFleet
  // still writes the test key, but this fleet no longer refers to it.
  fleet["domainKeyFile"] = QUORVIK_KEYED_TOOL_KEY_FILE;
  const ProcessResult run =
      RunToolUnderSim(QUORVIK_KEYED_TOOL, WriteFleet(folder, fleet), folder / "state", "4077\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The prompt ends without a line break and the typed number is not echoed, so with no identity
  // lines between them the flash line follows the prompt directly.
  EXPECT_NE(run.output.find("to program : Code flash program ... complete ("), std::string::npos)
      << "no identities are listed for the keyed domain:\n"
      << run.output;
  EXPECT_NE(run.output.find("\nPROGRAMMING SUCCESSFUL\n"), std::string::npos) << run.output;
  EXPECT_EQ(ReadBytes(folder / "state" / "device-R9-4077.block").size(), kCarriedBlockBytes);
}

// A fleet that lists one serial number twice, as it asked to: the tool takes the device detected
// last, and only that device is written.
TEST(ToolRun, ASerialNumberListedTwiceChoosesTheDeviceDetectedLast) {
  TestFolder folder;
  nlohmann::json fleet = SmallFleet();
  // A copy of the R7 keeps serial number 1234; only the label, tag and locator tell the two apart.
  nlohmann::json spare = fleet["devices"][0];
  spare["label"] = "Spare";
  spare["deviceTag"] = 0x1234;
  spare["locator"] = {1, 18, 1};
  spare["duplicateSerialNumber"] = true;
  // Appended at the end, so that it is the one detected last.
  fleet["devices"].push_back(spare);
  const ProcessResult run =
      RunToolUnderSim(QUORVIK_TOOL, WriteFleet(folder, fleet), folder / "state", "1234\n");

  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Found : R7#1234 (Bench) BootV4.30 CodeV1.6.0\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Found : R7#1234 (Spare) BootV4.30 CodeV1.6.0\n"), std::string::npos)
      << run.output;
  // The file name of the spare also carries its locator, 1.18.1, which keeps it apart from the
  // other device with the same number.
  EXPECT_EQ(ReadBytes(folder / "state" / "device-R7-1234-at-1.18.1.block").size(),
            kCarriedBlockBytes);
  // No block file under the plain name means that the first R7 was not written.
  EXPECT_FALSE(std::filesystem::exists(folder / "state" / "device-R7-1234.block"));
  // Runs over the same fleet file and state: the spare now shows 1.7.3 while the first R7 still
  // shows 1.6.0.
  const std::vector<std::string> shown =
      LinesOf(RunToolUnderSim(QUORVIK_TOOL, folder / "fleet.json", folder / "state", "").output);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Found : R7#1234 (Spare) BootV4.30 CodeV1.7.3"),
            shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Found : R7#1234 (Bench) BootV4.30 CodeV1.6.0"),
            shown.end());
}

TEST(ToolRun, FailuresEndWithTheirMessageAndExitCodeOne) {
  TestFolder folder;
  nlohmann::json crashing = SmallFleet();
  crashing["faults"] = {{{"call", "ProgramCodeFlash"}, {"crash", true}}};
  const std::filesystem::path crashingFleet = WriteFleet(folder, crashing);
  const std::vector<std::string> unregistered = OnBusWithoutServer({"setsid", "-w", QUORVIK_TOOL});
  // Each case holds its run as a function, so nothing starts before the loop reaches it. The
  // lambdas refer to the locals above, which must outlive the loop.
  const struct {
    const char* what;
    std::function<ProcessResult()> run;
    std::string ending;
  } cases[] = {
      {"no server registered on the bus", [&] { return RunProcess(unregistered); },
       "Ready to program R7 firmware release 1.7.3(0)\n"
       "ERROR COMMUNICATING WITH SERVER\nPress space to exit\n"},
      {"the server dies during the flash",
       [&] { return RunToolUnderSim(QUORVIK_TOOL, crashingFleet, folder / "state", "1234\n"); },
       "Code flash program ... ERROR COMMUNICATING WITH SERVER\nPress space to exit\n"},
      {"a key the device does not take",
       [&] {
         // This fleet names the test key's file, not the one made for the keyed tool. The run ends
         // when the programming interface is refused, before any flash line, so the crash set for
         // ProgramCodeFlash plays no part.
         return RunToolUnderSim(QUORVIK_KEYED_TOOL, crashingFleet, folder / "state", "4077\n");
       },
       "COULD NOT ACQUIRE CODE PROGRAMMING INTERFACE\nPress space to exit\n"},
  };
  for (const auto& failing : cases) {
    const ProcessResult run = failing.run();
    EXPECT_EQ(run.exitCode, 1) << failing.what;
    // Only the end of the output is compared. The size is checked first, because the unsigned
    // subtraction would wrap on an output shorter than the ending and compare would throw.
    EXPECT_TRUE(run.output.size() >= failing.ending.size() &&
                run.output.compare(run.output.size() - failing.ending.size(), failing.ending.size(),
                                   failing.ending) == 0)
        << failing.what << ":\n"
        << run.output;
  }
}

}  // namespace
