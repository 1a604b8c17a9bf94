/*
 * Runs a simulator on a private bus for each test and reaches its server through the proxies.
 * Start and Restart both end in Activate, but Restart keeps the fleet file, the state folder and
 * the LoggedSimulator and replaces only the bus. Interfaces passed to Held are released together
 * by Stop, so a test must not use an earlier one after Restart. The free functions wrap single
 * calls and convert between byte vectors and SAFEARRAYs.
 */
#include "tests/e2e/simulator_fixture.h"
#include "proxies/local_server.h"

#include <cstring>

#include "platform/uuid.h"

using namespace quorvik;

void SimulatorTest::TearDown() {
  Stop();
}

void SimulatorTest::Start(const nlohmann::json& fleet,
                          std::optional<std::uintmax_t> largestFileBytes) {
  fleetFile_ = WriteFleet(folder_, fleet);
  simulator_ = std::make_unique<LoggedSimulator>(folder_.Path(), largestFileBytes);
  bus_ = std::make_unique<SimBus>(fleetFile_, StateFolder(), simulator_->Executable());
  Activate();
}

// Stop must come first: assigning to bus_ alone would build the new bus before the old one is
// destroyed, with both on one state folder.
void SimulatorTest::Restart() {
  Stop();
  bus_ = std::make_unique<SimBus>(fleetFile_, StateFolder(), simulator_->Executable());
  Activate();
}

void SimulatorTest::Activate() {
  UseProgrammingServerOverBus();
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // Set before the server is created, so that Stop also uninitialises when that fails.
  initialised_ = true;
  void* server = nullptr;
  ASSERT_EQ(
      CoCreateInstance(CLSID_VorlaneServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IServer, &server),
      S_OK);
  server_ = Held(static_cast<IServer*>(server));
}

void SimulatorTest::Stop() {
  if (initialised_) {
    CoUninitialize();
    initialised_ = false;
  }
  for (IUnknown* object : held_) {
    object->Release();
  }
  // Emptied so that the TearDown after a Restart does not release these again. The server is one
  // of them and needs no release of its own.
  held_.clear();
  server_ = nullptr;
  bus_.reset();
}

// Expects rather than asserts, because a fatal assertion cannot return a value. A failure gives
// nullptr.
ICodeProgrammingInterface* SimulatorTest::OpenBenchR7() {
  IDeviceInterface* device = nullptr;
  EXPECT_EQ(server_->OpenDevice({1, 16, 1}, &device), S_OK);
  ICodeProgrammingInterface* programming = nullptr;
  if (Held(device) != nullptr) {
    EXPECT_EQ(device->OpenCodeProgramming(5, 7, &programming), S_OK);
  }
  return Held(programming);
}

ICodeProgrammingInterface* SimulatorTest::HoldBenchR7Group() {
  ICodeProgrammingInterface* programming = OpenBenchR7();
  if (programming == nullptr || AcquireGroup(programming, 0x12345678) != 0) {
    ADD_FAILURE() << "the R7's programming group was not given";
    return nullptr;
  }
  return programming;
}

std::vector<std::vector<std::uint8_t>> SimulatorTest::DetectedRecords() {
  SAFEARRAY* devices = nullptr;
  EXPECT_EQ(server_->DetectDevices(&devices), S_OK);
  const std::vector<std::uint8_t> bytes = BytesOf(devices);
  SafeArrayDestroy(devices);
  std::vector<std::vector<std::uint8_t>> records;
  // Cuts the bytes into records of 1256: 2512 bytes give two, at 0 and 1256. A shorter remainder
  // is dropped.
  for (std::size_t at = 0; at + 1256 <= bytes.size(); at += 1256) {
    records.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 1256));
  }
  return records;
}

// The length is separate from the block so that a test can announce one that differs from its
// size. The status starts at 0xFFFF, so one the call never wrote is not taken for success.
Flash ProgramFlash(ICodeProgrammingInterface* programming, std::uint32_t address,
                   std::uint32_t length, const std::vector<std::uint8_t>& block) {
  SAFEARRAY* array = ByteArrayOf(block);
  ServerStatus status = 0xFFFF;
  const HRESULT result = programming->ProgramCodeFlash(address, length, array, &status);
  SafeArrayDestroy(array);
  return {result, status};
}

Flash ProgramFlash(ICodeProgrammingInterface* programming, const std::vector<std::uint8_t>& block) {
  return ProgramFlash(programming, kFlashAddress, static_cast<std::uint32_t>(block.size()), block);
}

ServerStatus AcquireGroup(ICodeProgrammingInterface* programming, std::uint32_t tag) {
  UUID groupId{};
  UuidCreate(&groupId);
  std::uint32_t handle = 0;
  ServerStatus status = 0xFFFF;
  EXPECT_EQ(programming->AcquireProgrammingGroup(tag, &groupId, &handle, &status), S_OK);
  return status;
}

// Low byte first: 0x34, 0x12 gives 0x1234. Throws when either byte is past the end.
std::uint16_t U16At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

// Copies, so the array may be destroyed afterwards. The element count is the size only for an
// array of bytes.
std::vector<std::uint8_t> BytesOf(SAFEARRAY* array) {
  if (array == nullptr) {
    return {};
  }
  const auto* data = static_cast<const std::uint8_t*>(array->pvData);
  return {data, data + array->rgsabound[0].cElements};
}

// The caller destroys the array. An empty vector may have a null data pointer, which memcpy must
// not be given.
SAFEARRAY* ByteArrayOf(const std::vector<std::uint8_t>& bytes) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!bytes.empty()) {
    std::memcpy(array->pvData, bytes.data(), bytes.size());
  }
  return array;
}
