// vorlane-sim --check: a fleet file is taken whole or refused with the path of what is wrong.
#include <gtest/gtest.h>

#include <functional>

#include "tests/e2e/processes.h"
#include "tests/e2e/test_fleet.h"

namespace {

ProcessResult Check(const std::filesystem::path& fleet) {
  return RunProcess({"sh", "-c", "exec \"$0\" --check \"$1\" 2>&1", VORLANE_SIM, fleet.string()});
}

TEST(FleetCheck, AcceptsTheDemoFleet) {
  const ProcessResult result = Check(QUORVIK_SOURCE_DIR "/sim/fleets/demo.json");
  EXPECT_EQ(result.exitCode, 0) << result.output;
}

TEST(FleetCheck, RefusesAFaultyFleetNamingThePathOfTheField) {
  using nlohmann::json;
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
         f["faults"] = {{{"call", "Erase"}, {"crash", true}}};
       },
       "$.faults[0].call"},
      {"a status for a call without one",
       [](json& f) {
         f["faults"] = {{{"call", "GetVersion"}, {"status", 3}}};
       },
       "$.faults[0].status: GetVersion returns no status"},
      {"a fault on a device the fleet lacks",
       [](json& f) {
         f["faults"] = {{{"call", "RequestReset"}, {"device", 99}, {"status", 1}}};
       },
       "$.faults[0].device"},
      {"two effects in one rule",
       [](json& f) {
         f["faults"] = {{{"call", "OpenDevice"}, {"crash", true}, {"hresult", 1}}};
       },
       "$.faults[0]: expected exactly one of"},
      {"a result beyond 32 bits",
       [](json& f) {
         f["faults"] = {{{"call", "GetVersion"}, {"hresult", 4294967296}}};
       },
       "$.faults[0].hresult"},
      {"a reply of another signature for one device's OpenDevice",
       [](json& f) {
         f["faults"] = {{{"call", "OpenDevice"}, {"device", 1234}, {"wrongSignature", true}}};
       },
       "$.faults[0].device: OpenDevice cannot answer one device in another signature"},
      {"a key file that is missing", [](json& f) { f["domainKeyFile"] = "missing.key"; },
       "$.domainKeyFile: cannot read"},
      {"a key file that never ends", [](json& f) { f["domainKeyFile"] = "/dev/zero"; },
       "$.domainKeyFile: cannot read"},
  };
  for (const auto& faulty : cases) {
    TestFolder folder;
    json fleet = SmallFleet();
    faulty.spoil(fleet);
    const ProcessResult result = Check(WriteFleet(folder, fleet));
    EXPECT_NE(result.exitCode, 0) << faulty.what;
    EXPECT_NE(result.output.find(faulty.path), std::string::npos)
        << faulty.what << ": " << result.output;
  }
}

TEST(FleetCheck, ABadKeyFileIsRefusedWithoutShowingItsContent) {
  TestFolder folder;
  const std::filesystem::path fleet = WriteFleet(folder, SmallFleet());
  WriteTextFile(folder / kTestDomainKeyFileName, "1f2e3d4c5b6a798\n");
  const ProcessResult result = Check(fleet);
  EXPECT_NE(result.exitCode, 0);
  EXPECT_NE(result.output.find("$.domainKeyFile: the key file"), std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("1f2e3d"), std::string::npos) << result.output;
}

TEST(FleetCheck, ATextThatIsNotJsonIsRefused) {
  TestFolder folder;
  WriteTextFile(folder / "fleet.json", "{\"server\": ");
  const ProcessResult result = Check(folder / "fleet.json");
  EXPECT_NE(result.exitCode, 0);
  EXPECT_NE(result.output.find("$: not JSON"), std::string::npos) << result.output;
}

}  // namespace
