// Every way a run of the built tool ends once it has a code block: one row per ending, each
// with its whole transcript, its exit code and what the devices hold afterwards as a fresh
// simulator shows them. The success on the identity path, with the flashed block compared byte
// for byte, is ToolRun.ProgramsTheChosenDeviceAndShowsItsNewCodeNextTime.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

#include "tests/e2e/simulator_log.h"
#include "tests/e2e/small_fleet_transcript.h"
#include "tests/e2e/test_fleet.h"
#include "tests/e2e/tool_run.h"

namespace {

using nlohmann::json;

// Which build of the tool a row runs. The choice also settles which device it programs, and with
// it the serial number typed by default, the block file looked for and the device line that may
// change.
enum class Tool {
  kPlain,    // programs the R7 #1234 under an identity
  kKeyed,    // programs the R9 #4077 of the keyed domain with the key it was built for
  kKeyHere,  // the same with the key file "domain-access.key" of the folder it runs in
};

// What the tool meets when it activates the server: a simulator that can be started, a bus address
// that leads nowhere, or a bus whose server executable does not exist.
enum class Server { kSimulator, kNoBus, kMissingExecutable };

// What the test leaves in the folder a kKeyHere tool runs in.
enum class KeyFile { kMissing, kMalformed, kOpenToOthers };

// What the programmed device runs afterwards.
enum class Held { kFleetCode, kFlashedNotReset, kNewCode, kNoCode };

using FleetChange = std::function<void(json&)>;

// One row of the table. The defaults describe a failing run of the plain tool against a working
// simulator that leaves the device as it was, so a row names only what differs. Rows use
// designated initializers, which have to follow the order of the fields here.
struct Ending {
  const char* name;
  std::string shows;  // the whole transcript
  FleetChange fleet = [](json&) {};
  int exitCode = 1;
  Held held = Held::kFleetCode;
  Tool tool = Tool::kPlain;
  Server server = Server::kSimulator;
  KeyFile keyFile = KeyFile::kMissing;
  const char* typed = nullptr;  // the serial number of the tool's device when null
  // The largest file the simulator can write, as on a full disk.
  std::optional<std::uintmax_t> largestFileBytes = std::nullopt;
};

// Returns a change that puts `value` at a JSON pointer: Set("/devices/0/boot", "3.99") alters the
// boot version of the first device. The change runs long after this call, so it captures copies;
// of `pointer` it copies only the address, which is why that has to be a string literal or live as
// long.
FleetChange Set(const char* pointer, json value) {
  return [=](json& fleet) { fleet[json::json_pointer(pointer)] = value; };
}

// Returns a change that makes one call misbehave. Fault("GetVersion", kFails) sets "faults" to a
// list with the single rule {"hresult": "0x80004005", "call": "GetVersion"}. The list is replaced,
// not extended, so a second Fault on the same fleet would drop the first. `effect` is const inside
// the lambda, hence the copy that receives the call's name.
FleetChange Fault(const char* call, json effect) {
  return [=](json& fleet) {
    json rule = effect;
    rule["call"] = call;
    fleet["faults"] = json::array({rule});
  };
}

const json kFails = {{"hresult", "0x80004005"}};
const json kErrorReply = {{"error", "org.example.Error.Refused"}};
const json kWrongSignature = {{"wrongSignature", true}};

// Objects in one source file are initialised from top to bottom, so this text and the effects
// above have to stay ahead of kEndings, which copies them.
const std::string kIdentified = Asked() + kIdentityLines;

// The start of each transcript tells how far the run got. kReleased stands alone when it stops
// before asking for a serial number, Asked() when it stops after that, and kIdentified once an
// identity was found. kFlashOpen follows when the flash itself fails, and kFlashed with kResetOpen
// when the reset does. A new row should use the longest start its failure allows.
const Ending kEndings[] = {
    // The messages a server brings about.
    {.name = "ServerTooOld",
     .shows = kReleased + Ended("UNABLE TO CONTINUE - REQUIRE SERVER VERSION 2.13.2 or better"),
     .fleet = Set("/server/version", "2.13.1")},
    {.name = "DetectionWithoutAnArray",
     .shows = kReleased + Ended("DEVICE DETECT RESPONSE INVALID"),
     .fleet = Fault("DetectDevices", {{"response", nullptr}})},
    {.name = "NoDevices",
     .shows = kReleased + Ended("NO DEVICES FOUND"),
     .fleet = Set("/devices", json::array())},
    {.name = "NoDeviceReady",
     .shows = kReleased +
              "Found : R7#1234 (Bench) BootV4.30 NOT READY FOR CODE PROGRAMMING\n"
              "Found : R9#4077 (Bench) BootV4.30 NOT READY FOR CODE PROGRAMMING\n"
              "Found : R3#2001 (Bench) BootV4.30 NOT READY FOR CODE PROGRAMMING\n" +
              Ended("NO DEVICES AVAILABLE TO PROGRAM"),
     .fleet =
         [](json& fleet) {
           // Changes every device, since a single one left ready would give the run something to
           // program.
           for (json& device : fleet["devices"]) {
             device["infoLevel"] = 999;
           }
         }},
    {.name = "SerialNumberNotListed",
     .shows = Asked() + Ended("THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND"),
     .typed = "9999\n"},
    {.name = "IdentityListMalformed",
     .shows = Asked() + Ended("DEVICE DETECT RESPONSE INVALID"),
     .fleet = Fault("GetIdentities", {{"response", {{"length", 4}}}})},
    {.name = "NoSufficientIdentity",
     .shows = Asked() + "Access as Operator : Read only\n" +
              Ended("NO IDENTITY WITH SUFFICIENT ACCESS FOUND"),
     .fleet = Set("/identities/0/list",
                  {{{"group", 1}, {"id", 9}, {"level", 2}, {"name", "Operator"}}})},
    {.name = "NoDeviceInterface",
     .shows = kIdentified + Ended("COULD NOT ACQUIRE DEVICE INTERFACE"),
     .fleet = Fault("OpenDevice", {{"reference", nullptr}})},
    {.name = "NoCodeProgrammingInterface",
     .shows = kIdentified + Ended("COULD NOT ACQUIRE CODE PROGRAMMING INTERFACE"),
     .fleet = Fault("OpenCodeProgramming", {{"reference", nullptr}})},
    {.name = "BootBranchTooLow",
     .shows = Asked("3.99") + kIdentityLines + Ended("BOOT CODE BRANCH TOO LOW FOR THIS CODE"),
     .fleet = Set("/devices/0/boot", "3.99")},
    {.name = "BootVersionTooLow",
     .shows = Asked("4.27") + kIdentityLines + Ended("BOOT CODE VERSION TOO LOW FOR THIS CODE"),
     .fleet = Set("/devices/0/boot", "4.27")},
    {.name = "GroupRefused",
     .shows = kIdentified + Ended("COULD NOT ACQUIRE CODE PROGRAMMING GROUP AT DEVICE"),
     .fleet = Fault("AcquireProgrammingGroup", {{"status", 0x0101}})},
    {.name = "FlashRefused",
     .shows = kIdentified + kFlashOpen + Ended("CODE FLASH PROGRAM FAILED"),
     .fleet = Fault("ProgramCodeFlash", {{"status", 0x0204}})},
    {.name = "ResetRejected",
     .shows = kIdentified + kFlashed + kResetOpen + Ended("RESET REJECTED"),
     .fleet = Fault("RequestReset", {{"status", 1}}),
     .held = Held::kFlashedNotReset},

    // A failed call at every guarded place, in the order a run makes them.
    {.name = "ActivationWithoutABus",
     .shows = kReleased + Ended(kCommunicationError),
     .server = Server::kNoBus},
    {.name = "ActivationOfAMissingServer",
     .shows = kReleased + Ended(kCommunicationError),
     .server = Server::kMissingExecutable},
    {.name = "ActivationOfAServerThatCannotServe",
     .shows = kReleased + Ended(kCommunicationError),
     .fleet = Set("/server/version", "not a version")},
    {.name = "VersionQuery",
     .shows = kReleased + Ended(kCommunicationError),
     .fleet = Fault("GetVersion", kFails)},
    {.name = "PatchVersionQuery",
     .shows = kReleased + Ended(kCommunicationError),
     .fleet = Fault("GetPatchVersion", kFails)},
    {.name = "Detection",
     .shows = kReleased + Ended(kCommunicationError),
     .fleet = Fault("DetectDevices", kFails)},
    {.name = "IdentityList",
     .shows = Asked() + Ended(kCommunicationError),
     .fleet = Fault("GetIdentities", kFails)},
    {.name = "IdentityName",
     .shows = Asked() + Ended(kCommunicationError),
     .fleet = Fault("GetIdentityName", kFails)},
    {.name = "AccessLevelName",
     .shows = Asked() + Ended(kCommunicationError),
     .fleet = Fault("GetAccessLevelName", kFails)},
    {.name = "OpenDevice",
     .shows = kIdentified + Ended(kCommunicationError),
     .fleet = Fault("OpenDevice", kFails)},
    {.name = "OpenCodeProgrammingByIdentity",
     .shows = kIdentified + Ended(kCommunicationError),
     .fleet = Fault("OpenCodeProgramming", kFails)},
    {.name = "OpenCodeProgrammingByKey",
     .shows = Asked() + Ended(kCommunicationError),
     .fleet = Fault("OpenCodeProgrammingByKey", kFails),
     .tool = Tool::kKeyed},
    {.name = "ProgrammingGroup",
     .shows = kIdentified + Ended(kCommunicationError),
     .fleet = Fault("AcquireProgrammingGroup", kFails)},
    {.name = "Flash",
     .shows = kIdentified + kFlashOpen + Ended(kCommunicationError),
     .fleet = Fault("ProgramCodeFlash", kFails)},
    {.name = "Reset",
     .shows = kIdentified + kFlashed + kResetOpen + Ended(kCommunicationError),
     .fleet = Fault("RequestReset", kFails),
     .held = Held::kFlashedNotReset},

    // A server that hangs before listing the devices: the call has the bus's usual time limit.
    {.name = "DetectionNeverAnswered",
     .shows = kReleased + Ended(kCommunicationError),
     .fleet = Fault("DetectDevices", {{"noAnswer", true}})},

    // Answers the contract does not know, where taking one for a success would do harm.
    {.name = "DetectionAnsweredWithAReplyOfAnotherSignature",
     .shows = kReleased + Ended(kCommunicationError),
     .fleet = Fault("DetectDevices", kWrongSignature)},
    {.name = "DetectionInAFileThatCannotBeRead",
     .shows = kReleased + Ended(kCommunicationError),
     .fleet = Fault("DetectDevices", {{"response", "unreadable"}})},
    {.name = "DetectionInAFileThatIsNotSealed",
     .shows = kReleased + Ended(kCommunicationError),
     .fleet = Fault("DetectDevices", {{"response", "unsealed"}})},
    {.name = "FlashAnsweredWithABusError",
     .shows = kIdentified + kFlashOpen + Ended(kCommunicationError),
     .fleet = Fault("ProgramCodeFlash", kErrorReply)},
    {.name = "FlashAnsweredWithAReplyOfAnotherSignature",
     .shows = kIdentified + kFlashOpen + Ended(kCommunicationError),
     .fleet = Fault("ProgramCodeFlash", kWrongSignature)},
    {.name = "ResetAnsweredWithABusError",
     .shows = kIdentified + kFlashed + kResetOpen + Ended(kCommunicationError),
     .fleet = Fault("RequestReset", kErrorReply),
     .held = Held::kFlashedNotReset},
    {.name = "ResetAnsweredWithAReplyOfAnotherSignature",
     .shows = kIdentified + kFlashed + kResetOpen + Ended(kCommunicationError),
     .fleet = Fault("RequestReset", kWrongSignature),
     .held = Held::kFlashedNotReset},

    // The device cannot store what it was sent.
    {.name = "FlashNotStored",
     .shows = kIdentified + kFlashOpen + Ended("CODE FLASH PROGRAM FAILED"),
     .held = Held::kNoCode,
     .largestFileBytes = 64 * 1024},

    // The key of the keyed domain, read only when a device of that domain is opened.
    {.name = "KeyFileMissing",
     .shows = Asked() + Ended("COULD NOT OPEN DOMAIN ACCESS KEY FILE (domain-access.key)"),
     .tool = Tool::kKeyHere},
    {.name = "KeyFileMalformed",
     .shows = Asked() + Ended("DOMAIN ACCESS KEY FILE MALFORMED (domain-access.key)"),
     .tool = Tool::kKeyHere,
     .keyFile = KeyFile::kMalformed},
    {.name = "KeyFileOpenToOthers",
     .shows =
         Asked() + Ended("DOMAIN ACCESS KEY FILE IS OPEN TO GROUP OR OTHERS (domain-access.key)"),
     .tool = Tool::kKeyHere,
     .keyFile = KeyFile::kOpenToOthers},
    {.name = "ProgrammedWithTheKey",
     .shows = Asked() + kProgrammedTail,
     .exitCode = 0,
     .held = Held::kNewCode,
     .tool = Tool::kKeyed},
};

// Position of the tool's device both in the fleet's "devices" and in the list DevicesHolding
// builds: 0 for the R7, 1 for the R9. The two orders have to stay the same.
std::size_t DeviceOf(Tool tool) {
  return tool == Tool::kPlain ? 0 : 1;
}

// The paths come from the build as macros. The switch has no default, so a compiler that warns
// about unhandled enumerators can point out a new Tool missing here.
const char* ToolFile(Tool tool) {
  switch (tool) {
    case Tool::kPlain:
      return QUORVIK_TOOL;
    case Tool::kKeyed:
      return QUORVIK_KEYED_TOOL;
    case Tool::kKeyHere:
      return QUORVIK_KEY_HERE_TOOL;
  }
  return nullptr;
}

// Gives each key file just one thing to complain about, so that the message in the transcript can
// have only that cause.
void PutKeyFile(const TestFolder& folder, KeyFile keyFile) {
  const std::filesystem::path file = folder / "domain-access.key";
  switch (keyFile) {
    case KeyFile::kMissing:
      return;
    case KeyFile::kMalformed:
      WriteTextFile(file, "no key in here\n");
      // Readable by the owner alone, so the contents are the only thing wrong. The mode is set
      // explicitly because the one a new file gets depends on the umask.
      chmod(file.c_str(), 0600);
      return;
    case KeyFile::kOpenToOthers:
      // The digits are those of the test's domain key, which leaves the mode 0644 as the reason to
      // refuse the file.
      WriteTextFile(file, TestDomainKeyDigits() + "\n");
      chmod(file.c_str(), 0644);
      return;
  }
}

ProcessResult RunTheTool(const Ending& ending, const TestFolder& folder,
                         const std::filesystem::path& fleet, const LoggedSimulator& simulator) {
  // The line end belongs to the answer, as if the operator had pressed Enter; a row that sets its
  // own text has to include it, as "9999\n" does.
  const char* typed = ending.typed != nullptr      ? ending.typed
                      : DeviceOf(ending.tool) == 0 ? "1234\n"
                                                   : "4077\n";
  switch (ending.server) {
    case Server::kSimulator:
      // The working folder matters to the kKeyHere tool, which looks for "domain-access.key" in
      // the folder it runs in, where PutKeyFile left it.
      return RunToolUnderSim(ToolFile(ending.tool), fleet, folder / "state", typed,
                             simulator.Executable(), {.workingFolder = folder.Path()});
    case Server::kMissingExecutable:
      return RunToolUnderSim(ToolFile(ending.tool), fleet, folder / "state", typed,
                             (folder / "no-such-server").string());
    case Server::kNoBus:
      // Runs the tool directly, as there is no bus to set up. setsid gives it a session without a
      // controlling terminal, and -w makes setsid wait and pass on the tool's exit code even when
      // it has to fork.
      return RunProcess({"env", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/bus", "setsid",
                         "-w", ToolFile(ending.tool)},
                        typed);
  }
  return {};
}

// Starts from the lines of the untouched fleet and edits the one of the programmed device. With
// kNewCode, "CodeV1.6.0", 10 characters long, becomes "CodeV1.7.3"; with kNoCode the line is cut
// from the space before it. kFlashedNotReset changes nothing, because the device is expected to go
// on showing its old code until a reset.
std::vector<std::string> DevicesHolding(const Ending& ending) {
  std::vector<std::string> devices = {kBenchR7, kKeyedR9, kBenchR3};
  std::string& device = devices[DeviceOf(ending.tool)];
  if (ending.held == Held::kNewCode) {
    device.replace(device.find("CodeV1.6.0"), 10, "CodeV1.7.3");
  } else if (ending.held == Held::kNoCode) {
    device.erase(device.find(" CodeV1.6.0"));
  }
  return devices;
}

// Whether `text` holds the digits of a key a run could have used, in either case.
bool ShowsAKey(const std::string& text) {
  // Only the text is lowered, so the keys below have to be given in lower case to be found.
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::vector<std::uint8_t> builtIn = ReadBytes(QUORVIK_KEYED_TOOL_KEY_FILE);
  // The first 16 characters are enough to recognise the key, and they catch a text that shows only
  // its beginning. The file must hold at least that many bytes, as the range is taken without a
  // check.
  const std::string keys[] = {TestDomainKeyDigits(),
                              std::string(builtIn.begin(), builtIn.begin() + 16)};
  return std::any_of(std::begin(keys), std::end(keys),
                     [&](const std::string& key) { return lower.find(key) != std::string::npos; });
}

// Names the row in the list of tests.
void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

class RunEnding : public ::testing::TestWithParam<Ending> {};

// Applies the row's change to a fresh fleet, runs the tool once and compares the transcript and
// exit code. It then looks at the result twice, as the block file in the state folder and as the
// devices shown from that same folder, and finally searches both outputs for a key.
TEST_P(RunEnding, ShowsItsTranscriptExitCodeAndWhatTheDeviceHolds) {
  const Ending& ending = GetParam();
  const TestFolder folder;
  json fleet = SmallFleet();
  // The simulator has to hold the same key as the tool built with it. This is set before the row's
  // own change, so a row can still override it.
  if (ending.tool == Tool::kKeyed) {
    fleet["domainKeyFile"] = QUORVIK_KEYED_TOOL_KEY_FILE;
  }
  ending.fleet(fleet);
  const std::filesystem::path fleetFile = WriteFleet(folder, fleet);
  if (ending.tool == Tool::kKeyHere) {
    PutKeyFile(folder, ending.keyFile);
  }
  // Built for every row, even those whose tool never reaches it; its log then simply stays empty.
  // The size limit is unset except in FlashNotStored, where 64 * 1024 lets files grow to 65536
  // bytes, too little for the block.
  const LoggedSimulator simulator(folder.Path(), ending.largestFileBytes);

  const ProcessResult run = RunTheTool(ending, folder, fleetFile, simulator);
  // The time a flash took differs from run to run, so it is masked before the comparison.
  EXPECT_EQ(WithFlashTimeHidden(run.output), ending.shows);
  EXPECT_EQ(run.exitCode, ending.exitCode);

  const std::filesystem::path block =
      folder / "state" /
      (DeviceOf(ending.tool) == 0 ? "device-R7-1234.block" : "device-R9-4077.block");
  // With kNoCode a flash was begun but could not be stored, so, as with kFleetCode, no block file
  // may exist under its final name. The other two values both need one: kFlashedNotReset differs
  // from kNewCode only in what the device shows.
  if (ending.held == Held::kFleetCode || ending.held == Held::kNoCode) {
    EXPECT_FALSE(std::filesystem::exists(block)) << "a block was stored";
  } else {
    // The checksum shows that the block is complete, not that it is the right one.
    EXPECT_TRUE(CarriesCrc32Bzip2(ReadBytes(block))) << "no intact block on the device";
  }
  EXPECT_EQ(ShownDevices(folder / "state"), DevicesHolding(ending));
  // A write that failed halfway must not leave its partial file behind.
  EXPECT_EQ(TemporaryFilesIn(folder / "state"), std::vector<std::string>{});

  EXPECT_FALSE(ShowsAKey(run.output)) << run.output;
  EXPECT_FALSE(ShowsAKey(simulator.Log())) << simulator.Log();
  // Without this, an empty log would pass the key search above and prove nothing. The other two
  // kinds of server never start the simulator, so their log may be empty.
  if (ending.server == Server::kSimulator) {
    EXPECT_NE(simulator.Log(), "") << "the simulator logged nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryEnding, RunEnding, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs each name to be unique, which binds the names in kEndings.
                           return std::string(info.param.name);
                         });

}  // namespace
