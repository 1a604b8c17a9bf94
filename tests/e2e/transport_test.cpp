// The proxies against the running simulator: what each call carries, and what a device does.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/uuid.h"
#include "tests/e2e/simulator_fixture.h"
#include "wire/code_block_layout.h"

using namespace quorvik;

namespace {

// Runs the server and device proxies against a simulator process started from a JSON fleet, and
// checks what comes back: results, device statuses, record bytes, log lines and files in the state
// folder. Each fixture test settles its fleet, calls Start and only then uses Server(). Tests of
// what survives a stop call Restart, and child processes running SIM_CLIENT act as competing
// clients that report by printed lines. The last test uses no fixture and compares what a client
// process prints when it cannot reach the server.
constexpr std::size_t kInfoLevelOffset = 84;
// The offsets count bytes within one detected record and are read with U16At.
constexpr std::size_t kSerialOffset = 88;
// Three 16-bit numbers in a row: version 1.7.3 has 1 at 160, 7 at 162 and 3 at 164.
constexpr std::size_t kCodeVersionOffset = 160;

// A null string becomes a visible text, so a failed comparison tells null from empty. The length
// comes from the string itself, not from a search for a terminator.
std::u16string TextOf(BSTR text) {
  return text == nullptr ? u"(null)" : std::u16string(text, SysStringLen(text));
}

// A file that cannot be opened reads as empty text, so a caller may poll before the file exists.
std::string FileText(const std::filesystem::path& file) {
  std::ifstream stream(file);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

using ProxyTest = SimulatorTest;

TEST_F(ProxyTest, CarriesTheServersAnswersIntoArraysAndStrings) {
  Start(SmallFleet());
  std::uint16_t major = 0, minor = 0, patch = 0;
  EXPECT_EQ(Server()->GetVersion(&major, &minor), S_OK);
  EXPECT_EQ(Server()->GetPatchVersion(&patch), S_OK);
  EXPECT_EQ((std::array{major, minor, patch}), (std::array<std::uint16_t, 3>{2, 13, 2}));

  const auto records = DetectedRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(U16At(records[1], kSerialOffset), 4077);
  // The name starts at byte 16 and is read up to its terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&records[1][16])), "R9");

  SAFEARRAY* identities = nullptr;
  ASSERT_EQ(Server()->GetIdentities(5, 1, 0, 0, 1, &identities), S_OK);
  VARTYPE type = VT_EMPTY;
  SafeArrayGetVartype(identities, &type);
  EXPECT_EQ(type, VT_I2);
  const auto* triples = static_cast<const std::int16_t*>(identities->pvData);
  // The array is flat: its six elements are the triples {1, 7, 0} and {1, 9, 2}. The last number
  // of each agrees with the level given for identities 7 and 9 in the access test below.
  EXPECT_EQ(std::vector<std::int16_t>(triples, triples + identities->rgsabound[0].cElements),
            (std::vector<std::int16_t>{1, 7, 0, 1, 9, 2}));
  SafeArrayDestroy(identities);

  BSTR name = nullptr;
  EXPECT_EQ(Server()->GetIdentityName(1, 7, &name), S_OK);
  EXPECT_EQ(TextOf(name), u"Supervisor");
  SysFreeString(name);
  EXPECT_EQ(Server()->GetAccessLevelName(2, &name), S_OK);
  EXPECT_EQ(TextOf(name), u"Read only");
  SysFreeString(name);
  EXPECT_EQ(Server()->GetAccessLevelName(5, &name), E_INVALIDARG);
  // SysFreeString leaves the variable holding its old address, so null here shows that the refused
  // call cleared the output itself.
  EXPECT_EQ(name, nullptr);
}

TEST_F(ProxyTest, FlashedCodeRunsAfterTheResetAndSurvivesARestart) {
  Start(SmallFleet());
  ICodeProgrammingInterface* programming = HoldBenchR7Group();
  ASSERT_NE(programming, nullptr);
  const std::vector<std::uint8_t> block = MakeCodeBlock(8192, {1, 7, 3});
  const Flash flash = ProgramFlash(programming, kFlashAddress, 8192, block);
  EXPECT_EQ(flash.result, S_OK);
  EXPECT_EQ(flash.status, 0);
  // The state folder keeps the block byte for byte as it was sent, already before the reset.
  EXPECT_EQ(ReadBytes(StateFolder() / "device-R7-1234.block"), block);
  EXPECT_EQ(U16At(DetectedRecords()[0], kCodeVersionOffset), 1) << "runs the old code until reset";

  // Preset to a value no check expects, so the 0 below can only have come from the call.
  ServerStatus status = 0xFFFF;
  EXPECT_EQ(programming->RequestReset(&status), S_OK);
  EXPECT_EQ(status, 0);
  // A new simulator process has to take the version from the state folder, not from memory.
  Restart();
  const auto record = DetectedRecords()[0];
  EXPECT_EQ((std::array{U16At(record, kCodeVersionOffset), U16At(record, kCodeVersionOffset + 2),
                        U16At(record, kCodeVersionOffset + 4)}),
            (std::array<std::uint16_t, 3>{1, 7, 3}));
}

TEST_F(ProxyTest, EachFlashAndResetIsLoggedWithTheDeviceAndTheGroupItsClientSent) {
  Start(SmallFleet());
  ICodeProgrammingInterface* programming = OpenBenchR7();
  ASSERT_NE(programming, nullptr);
  // The log prints this as 1b4e28ba-2fa1-41d2-883f-0016d3cca427: the first three fields as
  // numbers, then the eight bytes in order.
  const UUID groupId{0x1b4e28ba, 0x2fa1, 0x41d2, {0x88, 0x3f, 0x00, 0x16, 0xd3, 0xcc, 0xa4, 0x27}};
  std::uint32_t handle = 0;
  ServerStatus status = 0xFFFF;
  ASSERT_EQ(programming->AcquireProgrammingGroup(0x12345678, &groupId, &handle, &status), S_OK);
  ASSERT_EQ(status, 0);
  std::vector<std::uint8_t> damaged = MakeCodeBlock(4096, {1, 7, 3});
  // One flipped bit keeps the length right, so only the checksum can fail.
  damaged[100] ^= 1;
  EXPECT_EQ(ProgramFlash(programming, damaged).status, 0x0203);
  // The failed flash did not cost the client its group, so the intact block is accepted without
  // acquiring again.
  EXPECT_EQ(ProgramFlash(programming, MakeCodeBlock(4096, {1, 7, 3})).status, 0);
  EXPECT_EQ(programming->RequestReset(&status), S_OK);
  // This process flashes while the test still holds the group. It prints statuses in decimal: 257
  // is 0x0101, the group held by another, and 259 is 0x0103, a flash without the group.
  RunningProcess stranger({SIM_CLIENT, "flash", "1", "16", "1", "0x12345678", "5", "7"});
  EXPECT_EQ(stranger.ReadLine(), "held 257");
  EXPECT_EQ(stranger.ReadLine(), "flashed 0x00000000 259");

  const std::string group = "device 0 (serial 1234), group 1b4e28ba-2fa1-41d2-883f-0016d3cca427: ";
  // The first three lines carry the group of this client; the fourth belongs to the stranger,
  // which never got one and is logged as having no group.
  for (const std::string& line :
       {group + "flash failed, status 0x0203", group + "flash written", group + "reset accepted",
        std::string("device 0 (serial 1234), no group: flash failed, "
                    "status 0x0103")}) {
    // The newline in the search makes the status or outcome the end of its line, so a longer
    // message does not match.
    EXPECT_NE(Simulator().Log().find("vorlane-sim: " + line + "\n"), std::string::npos)
        << line << " is missing from:\n"
        << Simulator().Log();
  }
}

TEST_F(ProxyTest, RefusesWhatADeviceWouldRefuse) {
  Start(SmallFleet());
  ICodeProgrammingInterface* programming = OpenBenchR7();
  ASSERT_NE(programming, nullptr);
  const std::vector<std::uint8_t> block = MakeCodeBlock(4096, {1, 7, 3});
  EXPECT_EQ(ProgramFlash(programming, kFlashAddress, 4096, block).status, 0x0103)
      << "no group held";
  EXPECT_EQ(AcquireGroup(programming, 0x12345679), 0x0102) << "another device's tag";
  ASSERT_EQ(AcquireGroup(programming, 0x12345678), 0);

  std::vector<std::uint8_t> damaged = block;
  damaged[1000] ^= 0x10;
  const std::vector<std::uint8_t> unaligned = MakeCodeBlock(4096, {1, 7, 3});
  const struct {
    const char* what;
    std::uint32_t address;
    std::uint32_t length;
    std::vector<std::uint8_t> block;
    ServerStatus status;
  } cases[] = {
      {"another address", kFlashAddress + 4, 4096, block, 0x0201},
      {"a length other than the bytes sent", kFlashAddress, 4092, block, 0x0202},
      {"a length of no whole words", kFlashAddress, 4094,
       std::vector<std::uint8_t>(block.begin(), block.begin() + 4094), 0x0202},
      {"a block that fails its checksum", kFlashAddress, 4096, damaged, 0x0203},
      {"a block longer than a server takes", kFlashAddress, wire::kLargestCodeBlock + 4,
       MakeCodeBlock(wire::kLargestCodeBlock + 4, {1, 7, 3}), 0x0202},
  };
  for (const auto& refused : cases) {
    const Flash flash = ProgramFlash(programming, refused.address, refused.length, refused.block);
    EXPECT_EQ(flash.result, S_OK) << refused.what;
    EXPECT_EQ(flash.status, refused.status) << refused.what;
  }
  EXPECT_FALSE(std::filesystem::exists(StateFolder() / "device-R7-1234.block"));
}

TEST_F(ProxyTest, OpensCodeProgrammingOnlyWithSufficientAccessOrTheKey) {
  Start(SmallFleet());
  IDeviceInterface* r7 = nullptr;
  IDeviceInterface* keyed = nullptr;
  ASSERT_EQ(Server()->OpenDevice({1, 16, 1}, &r7), S_OK);
  ASSERT_EQ(Server()->OpenDevice({2, 2, 3}, &keyed), S_OK);
  ASSERT_NE(Held(r7), nullptr);
  ASSERT_NE(Held(keyed), nullptr);
  IDeviceInterface* missing = nullptr;
  // S_FALSE counts as success under SUCCEEDED, so a caller has to test for S_OK or for the null
  // pointer to notice that no device was opened.
  EXPECT_EQ(Server()->OpenDevice({9, 9, 9}, &missing), S_FALSE);
  EXPECT_EQ(missing, nullptr);

  std::uint8_t wrongKey[8];
  std::copy(std::begin(kTestDomainKey), std::end(kTestDomainKey), wrongKey);
  // Seven of the eight bytes still match, so a comparison that stops short of the last one would
  // let this key in.
  wrongKey[7] ^= 1;
  // The calls are stored as functions because they differ in device and method; the loop runs them
  // alike.
  const struct {
    const char* what;
    std::function<HRESULT(ICodeProgrammingInterface**)> open;
    bool granted;
  } cases[] = {
      {"identity of level 0", [&](auto** p) { return r7->OpenCodeProgramming(5, 7, p); }, true},
      {"identity of level 2", [&](auto** p) { return r7->OpenCodeProgramming(5, 9, p); }, false},
      {"another domain", [&](auto** p) { return r7->OpenCodeProgramming(6, 7, p); }, false},
      {"the key", [&](auto** p) { return keyed->OpenCodeProgrammingByKey(kTestDomainKey, p); },
       true},
      {"a wrong key", [&](auto** p) { return keyed->OpenCodeProgrammingByKey(wrongKey, p); },
       false},
      {"the key on an unkeyed device",
       [&](auto** p) { return r7->OpenCodeProgrammingByKey(kTestDomainKey, p); }, false},
      {"an identity on the keyed device",
       [&](auto** p) { return keyed->OpenCodeProgramming(29, 0, p); }, false},
  };
  for (const auto& attempt : cases) {
    // Starts at null for each attempt, so a pointer granted earlier cannot pass for one granted
    // now.
    ICodeProgrammingInterface* programming = nullptr;
    EXPECT_EQ(attempt.open(&programming), attempt.granted ? S_OK : S_FALSE) << attempt.what;
    EXPECT_EQ(Held(programming) != nullptr, attempt.granted) << attempt.what;
  }
}

TEST_F(ProxyTest, TheGroupIsFreedWhenItsHolderIsKilled) {
  Start(SmallFleet());
  RunningProcess holder({SIM_CLIENT, "hold", "1", "16", "1", "0x12345678", "5", "7"});
  // Waiting for this line makes sure the other process has the group before this client asks for
  // it.
  ASSERT_EQ(holder.ReadLine(), "held 0");
  ICodeProgrammingInterface* programming = OpenBenchR7();
  ASSERT_NE(programming, nullptr);
  EXPECT_EQ(AcquireGroup(programming, 0x12345678), 0x0101);

  // SIGKILL cannot be caught, so the holder gets no chance to release the group; the simulator has
  // to notice that its client is gone.
  holder.Signal(SIGKILL);
  EXPECT_EQ(holder.Finish().exitCode, 128 + SIGKILL);
  // The bus tells the simulator of the holder's end at its own pace.
  ServerStatus status = 0x0101;
  // Acquiring is itself the probe, so success ends the loop with the group held. It sleeps at most
  // 100 times 50 ms, 5 seconds in all, and any status but 0x0101 stops it at once.
  for (int attempt = 0; attempt < 100 && status == 0x0101; ++attempt) {
    status = AcquireGroup(programming, 0x12345678);
    if (status == 0x0101) {
      usleep(50'000);
    }
  }
  EXPECT_EQ(status, 0);
}

TEST_F(ProxyTest, OtherClientsAreServedWhileAFlashIsWritten) {
  nlohmann::json fleet = SmallFleet();
  // Long enough for the polling below to catch the flash under way and for another call to be
  // answered during it.
  fleet["devices"][0]["flashSeconds"] = 3;
  Start(fleet);
  RunningProcess flasher({SIM_CLIENT, "flash", "1", "16", "1", "0x12345678", "5", "7"});
  ASSERT_EQ(flasher.ReadLine(), "held 0");
  const std::filesystem::path state = StateFolder() / "device-R7-1234.json";
  // Searches the raw text, so it depends on the state file having exactly one space after the
  // colon.
  const auto flashing = [&] {
    return FileText(state).find("\"flashing\": true") != std::string::npos;
  };
  // Up to 200 sleeps of 20 ms, 4 seconds in all, since the flash begins some time after the
  // flasher prints that it holds the group.
  for (int attempt = 0; attempt < 200 && !flashing(); ++attempt) {
    usleep(20'000);
  }
  ASSERT_TRUE(flashing());

  std::uint16_t major = 0, minor = 0;
  EXPECT_EQ(Server()->GetVersion(&major, &minor), S_OK);
  // Read after the answer: if the flash is still marked as running, GetVersion did not wait for
  // it.
  EXPECT_TRUE(flashing()) << "the answer came only after the flash";
  EXPECT_EQ(flasher.ReadLine(), "flashed 0x00000000 0");
}

TEST_F(ProxyTest, AnInterruptedFlashLeavesNoCodeAndCanBeRepeated) {
  nlohmann::json fleet = SmallFleet();
  // Ends the simulator inside the flash call for serial 1234, so the caller gets RPC_E_SERVER_DIED
  // and no status.
  fleet["faults"] = {{{"call", "ProgramCodeFlash"}, {"device", 1234}, {"crash", true}}};
  Start(fleet);
  ICodeProgrammingInterface* programming = HoldBenchR7Group();
  ASSERT_NE(programming, nullptr);
  const std::vector<std::uint8_t> block = MakeCodeBlock(4096, {1, 7, 3});
  EXPECT_EQ(ProgramFlash(programming, kFlashAddress, 4096, block).result, RPC_E_SERVER_DIED);

  // With the fault left in the fleet file, the repeated flash would bring down the new simulator
  // too.
  fleet.erase("faults");
  WriteFleet(folder_, fleet);
  Restart();
  auto record = DetectedRecords()[0];
  // 1000 is the level of the device left without code; it goes back to 1100 once a whole block is
  // flashed and reset.
  EXPECT_EQ(U16At(record, kInfoLevelOffset), 1000);
  EXPECT_EQ(U16At(record, kCodeVersionOffset), 0);

  // The old pointer and its group went with the dead simulator, so the device is opened and the
  // group acquired anew.
  programming = OpenBenchR7();
  ASSERT_NE(programming, nullptr);
  ASSERT_EQ(AcquireGroup(programming, 0x12345678), 0);
  EXPECT_EQ(ProgramFlash(programming, kFlashAddress, 4096, block).status, 0);
  ServerStatus status = 0xFFFF;
  EXPECT_EQ(programming->RequestReset(&status), S_OK);
  record = DetectedRecords()[0];
  EXPECT_EQ(U16At(record, kInfoLevelOffset), 1100);
  EXPECT_EQ(U16At(record, kCodeVersionOffset + 2), 7);
}

TEST_F(ProxyTest, NullArraysAndTextsStayApartFromEmptyOnes) {
  nlohmann::json fleet = SmallFleet();
  fleet["faults"] = {{{"call", "DetectDevices"}, {"response", nullptr}},
                     {{"call", "GetIdentityName"}, {"response", nullptr}}};
  Start(fleet);
  // A deliberately invalid address that is never followed: it shows that the proxy writes null and
  // does not merely leave the variable alone.
  SAFEARRAY* devices = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(Server()->DetectDevices(&devices), S_OK);
  EXPECT_EQ(devices, nullptr);
  BSTR name = nullptr;
  EXPECT_EQ(Server()->GetIdentityName(1, 7, &name), S_OK);
  EXPECT_EQ(name, nullptr);
  SAFEARRAY* identities = nullptr;
  // No identity matches, which gives an array of length 0. It is still an allocated array that the
  // caller destroys.
  EXPECT_EQ(Server()->GetIdentities(8, 8, 0, 0, 1, &identities), S_OK);
  ASSERT_NE(identities, nullptr);
  EXPECT_EQ(identities->rgsabound[0].cElements, 0u);
  SafeArrayDestroy(identities);
}

TEST_F(ProxyTest, InjectedResultsAndMalformedArraysArriveUnchanged) {
  nlohmann::json fleet = SmallFleet();
  fleet["devices"] = nlohmann::json::array();
  // A fault's result may be hex text or a number. 0x00040005 has its top bit clear and is a
  // success, so the version still arrives; -2147467259 is 0x80004005, E_FAIL.
  fleet["faults"] = {{{"call", "GetVersion"}, {"hresult", "0x00040005"}},
                     {{"call", "GetPatchVersion"}, {"hresult", -2147467259}},
                     {{"call", "GetIdentities"}, {"response", {{"length", 4}}}}};
  Start(fleet);
  std::uint16_t major = 0, minor = 0, patch = 0;
  EXPECT_EQ(Server()->GetVersion(&major, &minor), 0x00040005);
  EXPECT_EQ(major, 2);
  EXPECT_EQ(Server()->GetPatchVersion(&patch), E_FAIL);
  SAFEARRAY* identities = nullptr;
  EXPECT_EQ(Server()->GetIdentities(5, 1, 0, 0, 1, &identities), S_OK);
  ASSERT_NE(identities, nullptr);
  // Four elements make no whole number of triples. The proxy passes them on, so checking the
  // length is left to the caller.
  EXPECT_EQ(identities->rgsabound[0].cElements, 4u);
  SafeArrayDestroy(identities);
  SAFEARRAY* devices = nullptr;
  EXPECT_EQ(Server()->DetectDevices(&devices), S_OK);
  ASSERT_NE(devices, nullptr) << "no devices is an empty array, not a missing one";
  EXPECT_EQ(devices->rgsabound[0].cElements, 0u);
  SafeArrayDestroy(devices);
}

TEST_F(ProxyTest, AServerThatDiesOrAClosedConnectionGivesNegativeResults) {
  nlohmann::json fleet = SmallFleet();
  fleet["faults"] = {{{"call", "GetVersion"}, {"crash", true}}};
  Start(fleet);
  std::uint16_t major = 0, minor = 0;
  EXPECT_EQ(Server()->GetVersion(&major, &minor), RPC_E_SERVER_DIED);
  CoUninitialize();
  // S_OK and not S_FALSE shows that the call above ended the last initialisation. It also gives
  // the fixture a live one again.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  std::uint16_t patch = 0;
  EXPECT_EQ(Server()->GetPatchVersion(&patch), RPC_E_DISCONNECTED)
      << "references made before the last CoUninitialize are dead";
}

TEST(Activation, EveryWayOfNotReachingTheServerIsANegativeResult) {
  TestFolder folder;
  const std::filesystem::path fleet = WriteFleet(folder, SmallFleet());
  std::vector<std::string> missingSimulator =
      SimRunCommand(fleet, folder / "state", (folder / "no-such-simulator").string());
  // The client's command follows the one that sets up the run, whose simulator path leads nowhere.
  missingSimulator.insert(missingSimulator.end(), {SIM_CLIENT, "activate"});
  // The results are REGDB_E_CLASSNOTREG, CO_E_SERVER_EXEC_FAILURE and RPC_E_DISCONNECTED. All have
  // the top bit set, so FAILED catches each of them.
  const struct {
    const char* what;
    std::vector<std::string> command;
    std::string result;
  } cases[] = {
      {"a bus with no such server", OnBusWithoutServer({SIM_CLIENT, "activate"}), "0x80040154\n"},
      {"a server that cannot be started", missingSimulator, "0x80080005\n"},
      {"no bus",
       {"env", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/bus", SIM_CLIENT, "activate"},
       "0x80010108\n"},
  };
  for (const auto& attempt : cases) {
    EXPECT_EQ(RunProcess(attempt.command).output, attempt.result) << attempt.what;
  }
}

}  // namespace
