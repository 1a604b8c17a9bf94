// vorlane-sim --check: a fleet file is taken whole or refused with the path of what is wrong.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/processes.h"
#include "tests/e2e/test_fleet.h"

namespace {

// Runs the simulator's own program on fleet files and command lines and judges it by exit code and
// output. The faulty cases start from a small valid fleet, spoil it in one way, write it to a
// fresh folder and look for the JSON path in the answer. A good fleet ends with code 0, an
// unreadable or malformed file with 1, and a command line that cannot be used with 2. A refusal is
// a single line, which is why standard error is joined to the output before it is compared.
constexpr std::size_t kDeviceRecordBytes = 1256;

// vorlane-sim run with `arguments`, its standard error joined to its output.
ProcessResult RunSimulator(const std::vector<std::string>& arguments) {
  // The shell takes the program as $0 and the arguments as $@, quoted so that a path with spaces
  // stays whole. exec puts the simulator in the shell's place, so the exit code is its own.
  std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>&1", VORLANE_SIM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProcess(argv);
}

ProcessResult Check(const std::filesystem::path& fleet) {
  return RunSimulator({"--check", fleet.string()});
}

TEST(FleetCheck, AcceptsTheDemoFleet) {
  const ProcessResult result = Check(QUORVIK_SOURCE_DIR "/sim/fleets/demo.json");
  EXPECT_EQ(result.exitCode, 0) << result.output;
}

TEST(FleetCheck, RefusesAFaultyFleetNamingThePathOfTheField) {
  using nlohmann::json;
  // A record is written as hexadecimal text, two digits to a byte, so 1256 bytes take 2512 digits.
  std::string recordOf4077(2 * kDeviceRecordBytes, '0');
  // Byte 88 begins at digit 176. 4077 is 0x0fed, which gives the bytes ed 0f 00 00 with the lowest
  // first.
  recordOf4077.replace(2 * 88, 8, "ed0f0000");  // serial number 4077, little-endian
  // spoil changes a valid fleet in place, and path is a piece of the expected message: where the
  // full wording matters it is given, elsewhere the path alone will do.
  const struct {
    const char* what;
    std::function<void(json&)> spoil;
    std::string path;
  } cases[] = {
      {"an unknown key", [](json& f) { f["devices"][1]["colour"] = "red"; },
       "$.devices[1].colour: unknown key"},
      {"a wrong type", [](json& f) { f["devices"][0]["infoLevel"] = "high"; },
       "$.devices[0].infoLevel: expected an integer"},
      {"a level out of range", [](json& f) { f["devices"][0]["infoLevel"] = 65536; },
       "$.devices[0].infoLevel: expected an integer from 0 to 65535"},
      {"a locator part out of range", [](json& f) { f["devices"][2]["locator"][2] = -1; },
       "$.devices[2].locator[2]"},
      {"a missing field", [](json& f) { f["devices"][0].erase("deviceTag"); },
       "$.devices[0].deviceTag: missing"},
      {"a type name that does not fit",
       [](json& f) { f["devices"][0]["typeName"] = std::string(32, 'R'); },
       "$.devices[0].typeName: longer than 31 bytes"},
      {"a boot version that is no version", [](json& f) { f["devices"][0]["boot"] = "4.30.1"; },
       "$.devices[0].boot"},
      {"a raw record of the wrong length",
       [](json& f) {
         // Two digits short: 2510 digits make 1255 bytes, one less than a record has.
         f["devices"][0] = {{"record", std::string(2510, '0')}};
       },
       "$.devices[0].record"},
      {"an identity level of the wrong type",
       [](json& f) { f["identities"][0]["list"][1]["level"] = 1.5; },
       "$.identities[0].list[1].level"},
      {"an access level that is no number", [](json& f) { f["accessLevels"]["top"] = "Top"; },
       "$.accessLevels.top: not a level number"},
      {"a server version that is no version", [](json& f) { f["server"]["version"] = 2; },
       "$.server.version"},
      {"a fault on an unknown call",
       [](json& f) {
         // The outer braces make an array of one rule and the inner pairs make its object, so the
         // path expected is faults[0].
         f["faults"] = {{{"call", "Erase"}, {"crash", true}}};
       },
       "$.faults[0].call"},
      {"a status for a call without one",
       [](json& f) {
         f["faults"] = {{{"call", "GetVersion"}, {"status", 3}}};
       },
       "$.faults[0].status: only AcquireProgrammingGroup, ProgramCodeFlash and RequestReset "
       "return a status"},
      {"a fault on a device the fleet lacks",
       [](json& f) {
         // A rule names its device by serial number, not by its place in the list, and no device
         // here has the number 99.
         f["faults"] = {{{"call", "RequestReset"}, {"device", 99}, {"status", 1}}};
       },
       "$.faults[0].device"},
      {"two effects in one rule",
       [](json& f) {
         // Either effect would be valid alone. Together they leave open what the call should do,
         // so the whole rule is named and not one of its fields.
         f["faults"] = {{{"call", "OpenDevice"}, {"crash", true}, {"hresult", 1}}};
       },
       "$.faults[0]: expected exactly one of"},
      {"a result beyond 32 bits",
       [](json& f) {
         // This is two to the power of 32, one more than the largest number that fits in 32 bits.
         f["faults"] = {{{"call", "GetVersion"}, {"hresult", 4294967296}}};
       },
       "$.faults[0].hresult"},
      {"a reply of another signature for one device's OpenDevice",
       [](json& f) {
         // The call and the effect do go together when no device is given. It is the device that
         // is refused, hence the path to that field.
         f["faults"] = {{{"call", "OpenDevice"}, {"device", 1234}, {"wrongSignature", true}}};
       },
       "$.faults[0].device: OpenDevice cannot answer one device in another signature"},
      {"a key file that is missing", [](json& f) { f["domainKeyFile"] = "missing.key"; },
       "$.domainKeyFile: cannot read"},
      {"a key file that never ends", [](json& f) { f["domainKeyFile"] = "/dev/zero"; },
       "$.domainKeyFile: cannot read"},
      // What the schema says of values in the wrong place, and what no server could present.
      {"a fleet that is no object", [](json& f) { f = json::array(); }, "$: expected an object"},
      {"a missing section", [](json& f) { f.erase("server"); }, "$.server: missing"},
      {"a device that is no object", [](json& f) { f["devices"][1] = 5; },
       "$.devices[1]: expected an object"},
      {"a key that is no plain word", [](json& f) { f["devices"][0]["two words"] = 1; },
       "$.devices[0][\"two words\"]: unknown key"},
      {"a type name longer in bytes than in characters",
       [](json& f) {
         // Sixteen letters of two bytes each in UTF-8 make 32 bytes, one over the limit, although
         // the text has far fewer than 31 characters.
         f["devices"][0]["typeName"] =
             "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
             "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
       },
       "$.devices[0].typeName: longer than 31 bytes"},
      {"a label with a zero character",
       [](json& f) { f["devices"][2]["label"] = std::string("a\0b", 3); },
       "$.devices[2].label: holds a zero character"},
      {"a record beside the fields it replaces",
       [&](json& f) {
         // The record itself has the right length, so the field beside it is the mistake that must
         // be reported.
         f["devices"][2] = {{"record", recordOf4077}, {"typeName", "R3"}};
       },
       "$.devices[2]: a device given by its record has no other field but flashSeconds"},
      {"a device on a call about no device",
       [](json& f) {
         f["faults"] = {{{"call", "GetVersion"}, {"device", 1234}, {"crash", true}}};
       },
       "$.faults[0].device: only a call about one device takes a device"},
      {"no object from a call that hands out none",
       [](json& f) {
         f["faults"] = {{{"call", "RequestReset"}, {"reference", nullptr}}};
       },
       "$.faults[0].reference: only OpenDevice, OpenCodeProgrammingByKey and OpenCodeProgramming"},
      {"a cut array from a call that returns a text",
       [](json& f) {
         // Cutting to a length has a meaning for arrays. This call returns a text, so a missing
         // response is all that can be asked for.
         f["faults"] = {{{"call", "GetIdentityName"}, {"response", {{"length", 2}}}}};
       },
       "$.faults[0].response: expected null: the call returns a text"},
      {"an unreadable memory file where none travels",
       [](json& f) {
         f["faults"] = {{{"call", "GetIdentities"}, {"response", "unreadable"}}};
       },
       "$.faults[0].response: expected null or {\"length\": N}"},
      {"a response of no known kind",
       [](json& f) {
         f["faults"] = {{{"call", "DetectDevices"}, {"response", "garbled"}}};
       },
       "$.faults[0].response: expected null, {\"length\": N}, \"unreadable\" or \"unsealed\""},
      {"a bus error name of one element",
       [](json& f) {
         f["faults"] = {{{"call", "OpenDevice"}, {"error", "Failed"}}};
       },
       "$.faults[0].error: expected a bus error name"},
      {"a wrong signature that is not true",
       [](json& f) {
         f["faults"] = {{{"call", "OpenDevice"}, {"wrongSignature", false}}};
       },
       "$.faults[0].wrongSignature: expected true"},
      {"a key file that is missing, said so beside its path",
       [](json& f) { f["domainKeyFile"] = "missing.key"; }, "missing.key: it is missing"},
      {"two devices with one serial number",
       [](json& f) { f["devices"][2]["serialNumber"] = 1234; },
       "$.devices[2].serialNumber: serial number 1234 is also that of $.devices[0]"},
      {"a duplicate serial number asked for where there is none",
       [](json& f) { f["devices"][1]["duplicateSerialNumber"] = true; },
       "$.devices[1].duplicateSerialNumber: no device listed before has serial number 4077"},
      {"a duplicate serial number asked for on the first of the two",
       [](json& f) {
         // The flag belongs on the later of two devices with one number. Here it is on the first,
         // which has no earlier device to repeat.
         f["devices"][2]["serialNumber"] = 1234;
         f["devices"][0]["duplicateSerialNumber"] = true;
       },
       "$.devices[0].duplicateSerialNumber: no device listed before has serial number 1234"},
      {"a duplicate serial number that is not a flag",
       [](json& f) { f["devices"][1]["duplicateSerialNumber"] = "yes"; },
       "$.devices[1].duplicateSerialNumber: expected true or false"},
      {"two devices at one locator",
       [](json& f) {
         // Taken from the first device, so the later of the two is refused and the message points
         // back to the earlier one.
         f["devices"][2]["locator"] = {1, 16, 1};
       },
       "$.devices[2].locator: locator [1, 16, 1] is also that of $.devices[0]"},
      {"a record with another device's serial number",
       [&](json& f) {
         // The small fleet has three devices, so the added one is devices[3]. Its number has to be
         // read out of the raw record to be seen as taken.
         f["devices"].push_back({{"record", recordOf4077}});
       },
       "$.devices[3].record: serial number 4077 is also that of $.devices[1]"},
      {"one identity with two names in two domains",
       [](json& f) {
         // Group 1, id 7 already has the name "Supervisor" in the first list. Another domain does
         // not make it another identity, so a second name contradicts the first.
         f["identities"].push_back(
             {{"accessDomain", 7},
              {"accessSubdomain", 2},
              {"list", {{{"group", 1}, {"id", 7}, {"level", 0}, {"name", "Cell engineer"}}}}});
       },
       "$.identities[1].list[0].name: group 1, id 7 is named \"Supervisor\" at "
       "$.identities[0].list[0]"},
  };
  for (const auto& faulty : cases) {
    TestFolder folder;
    // Built anew for each case, so that one fault cannot hide behind the one before it.
    json fleet = SmallFleet();
    faulty.spoil(fleet);
    const std::filesystem::path file = WriteFleet(folder, fleet);
    const ProcessResult result = Check(file);
    EXPECT_NE(result.exitCode, 0) << faulty.what;
    EXPECT_NE(result.output.find(faulty.path), std::string::npos)
        << faulty.what << ": " << result.output;
    // One line: the file, then the JSON path.
    EXPECT_EQ(result.output.rfind(file.string() + ": $", 0), 0u) << faulty.what;
    // The first line break must be the last character, so there is exactly one line. Empty output
    // would pass this alone, since both sides are then npos, so the check on how the line begins
    // is needed with it.
    EXPECT_EQ(result.output.find('\n'), result.output.size() - 1)
        << faulty.what << ": " << result.output;
  }
}

// The counterpart to the refusals: things close to a faulty fleet that must still be taken.
TEST(FleetCheck, AcceptsEveryFaultEffectAndOneIdentityNamedAlikeInTwoDomains) {
  using nlohmann::json;
  json fleet = SmallFleet();
  fleet["identities"].push_back(
      {{"accessDomain", 7},
       {"accessSubdomain", 2},
       {"list", {{{"group", 1}, {"id", 7}, {"level", 0}, {"name", "Supervisor"}}}}});
  // All bytes are set, so the record's serial number differs from those of the other devices.
  // flashSeconds is the one field allowed beside a record.
  fleet["devices"].push_back(
      {{"record", std::string(2 * kDeviceRecordBytes, 'f')}, {"flashSeconds", 2.5}});
  // One serial number listed twice on purpose.
  fleet["devices"][2]["serialNumber"] = 1234;
  // With the flag on the later device the repeated number is accepted. Without it, the same fleet
  // is refused.
  fleet["devices"][2]["duplicateSerialNumber"] = true;
  // One rule for each effect, each on a call that allows it. The first two give the same result in
  // two spellings: 0x80004005 read as a signed 32-bit number is -2147467259.
  fleet["faults"] = {
      {{"call", "GetVersion"}, {"hresult", "0x80004005"}},
      {{"call", "GetPatchVersion"}, {"hresult", -2147467259}},
      {{"call", "ProgramCodeFlash"}, {"device", 1234}, {"status", 515}},
      {{"call", "OpenDevice"}, {"device", 4077}, {"reference", nullptr}},
      {{"call", "GetIdentities"}, {"response", {{"length", 4}}}},
      {{"call", "GetIdentityName"}, {"response", nullptr}},
      {{"call", "DetectDevices"}, {"response", "unreadable"}},
      {{"call", "DetectDevices"}, {"response", "unsealed"}},
      {{"call", "RequestReset"}, {"crash", true}},
      {{"call", "OpenCodeProgramming"}, {"error", "org.example.Error.Failed"}},
      {{"call", "AcquireProgrammingGroup"}, {"wrongSignature", true}},
  };
  TestFolder folder;
  const std::filesystem::path file = WriteFleet(folder, fleet);
  const ProcessResult result = Check(file);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // Three devices of the small fleet and the raw record added above.
  EXPECT_EQ(result.output, file.string() + ": a valid fleet of 4 devices\n");
}

TEST(FleetCheck, ATextThatIsNotJsonIsRefusedWhereAnEditorShowsIt) {
  // The place is where reading failed, counted from 1. The first text has 11 characters and then
  // ends, which gives column 12. In the third, x is the 16th character but the 17th byte.
  const struct {
    const char* text;
    const char* where;
  } cases[] = {
      {"{\"server\": ", "line 1, column 12"},
      {"{\n  \"server\": {\"version\": \"2.13.2\"},\n  \"devices\": [}\n}\n", "line 3, column 15"},
      // Columns count characters: the two bytes of an accented letter are one.
      {"{\"label\": \"\u00e9\", x}", "line 1, column 16"},
      // A number too large for a double: reading stops at its last digit.
      {"{\"devices\": [\n  1e999]}", "line 2, column 7"},
  };
  for (const auto& text : cases) {
    TestFolder folder;
    WriteTextFile(folder / "fleet.json", text.text);
    const ProcessResult result = Check(folder / "fleet.json");
    EXPECT_EQ(result.exitCode, 1) << text.text;
    EXPECT_NE(result.output.find((folder / "fleet.json").string() + ": $: not JSON: " + text.where +
                                 ": "),
              std::string::npos)
        << result.output;
    // The JSON library's own message begins with this name. It must be put into the simulator's
    // words and not passed on.
    EXPECT_EQ(result.output.find("json.exception"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << result.output;
  }
}

// Checked or served, a fleet file it cannot read is refused alike, before anything is made.
TEST(FleetCheck, AFileItCannotReadIsNamedWithTheReason) {
  TestFolder folder;
  const struct {
    std::string file;
    const char* reason;
  } cases[] = {
      {(folder / "none.json").string(), "No such file or directory"},
      {folder.Path().string(), "it is a folder"},
      // Opens, then fails to read, even for root.
      {"/proc/self/mem", "Input/output error"},
  };
  // Does not exist yet, and must not exist after either command: a server that made its state
  // folder before reading the fleet would be caught here.
  const std::filesystem::path state = folder / "state";
  for (const auto& unreadable : cases) {
    // Both ways of running go through the same files, so the reason given for one cannot drift
    // from the other.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--check", unreadable.file},
          {"--fleet", unreadable.file, "--state", state.string()}}) {
      const ProcessResult result = RunSimulator(arguments);
      EXPECT_EQ(result.exitCode, 1) << arguments[0] << ": " << result.output;
      // A server tells its log, where each line begins with its priority.
      const std::string logged = arguments[0] == "--fleet" ? "<3>vorlane-sim: " : "";
      // The whole output is compared, so any further line or other wording fails. The reasons
      // include the system's own error texts, in English.
      EXPECT_EQ(result.output,
                logged + unreadable.file + ": $: cannot read the file: " + unreadable.reason + "\n")
          << arguments[0];
      EXPECT_FALSE(std::filesystem::exists(state)) << arguments[0];
    }
  }
}

TEST(FleetCheck, ACommandLineItCannotUseEndsWithOneLineAndCode2) {
  TestFolder folder;
  const std::string fleet = WriteFleet(folder, SmallFleet()).string();
  // In turn: nothing at all, a server without its state folder, one without its fleet, checking
  // and serving at once, an unknown option alone and beside an unreadable fleet, and an option
  // without its value.
  const std::vector<std::vector<std::string>> commandLines = {
      {},
      {"--fleet", fleet},
      {"--state", folder.Path().string()},
      {"--check", fleet, "--fleet", fleet, "--state", folder.Path().string()},
      {"--colour", "red"},
      // An option it does not know outweighs a fleet file it cannot read.
      {"--fleet", (folder / "none.json").string(), "--state", folder.Path().string(), "--colour",
       "red"},
      {"--check"},
  };
  for (const std::vector<std::string>& arguments : commandLines) {
    const ProcessResult result = RunSimulator(arguments);
    // Code 2 keeps a wrong command line apart from a refused fleet, which ends with 1. The unknown
    // option beside a missing file shows which of the two is looked at first.
    EXPECT_EQ(result.exitCode, 2) << result.output;
    // The line begins with the program's name and not with a log priority, even where the
    // arguments would have started a server.
    EXPECT_EQ(result.output.rfind("vorlane-sim: ", 0), 0u) << result.output;
    EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << result.output;
  }
}

TEST(FleetCheck, VersionIsTheProjects) {
  const ProcessResult result = RunProcess({VORLANE_SIM, "--version"});
  EXPECT_EQ(result.exitCode, 0);
  // QUORVIK_VERSION is a string literal that the compiler joins to its neighbours, so the version
  // compared is the one these tests were built with.
  EXPECT_EQ(result.output, "vorlane-sim " QUORVIK_VERSION "\n");
}

TEST(FleetCheck, ABadKeyFileIsRefusedWithoutShowingItsContent) {
  TestFolder folder;
  const std::filesystem::path fleet = WriteFleet(folder, SmallFleet());
  // Put at the place the fleet's domainKeyFile names, so the fleet itself stays valid and the key
  // is the one thing wrong.
  WriteTextFile(folder / kTestDomainKeyFileName, "1f2e3d4c5b6a798\n");
  const ProcessResult result = Check(fleet);
  EXPECT_NE(result.exitCode, 0);
  EXPECT_NE(result.output.find("$.domainKeyFile: the key file"), std::string::npos)
      << result.output;
  // A search for the beginning of the content finds it even if a message showed it cut short.
  EXPECT_EQ(result.output.find("1f2e3d"), std::string::npos) << result.output;
}

TEST(FleetCheck, ATextThatIsNotJsonIsRefused) {
  TestFolder folder;
  WriteTextFile(folder / "fleet.json", "{\"server\": ");
  const ProcessResult result = Check(folder / "fleet.json");
  EXPECT_NE(result.exitCode, 0);
  // Asks for no more than the refusal and its path. The line and column are checked by the test
  // with several texts.
  EXPECT_NE(result.output.find("$: not JSON"), std::string::npos) << result.output;
}

}  // namespace
