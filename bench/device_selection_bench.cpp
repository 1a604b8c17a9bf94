// Listing and choosing among 10,000 detected devices, beside the plainest code that writes the
// same lines and finds the same record. The operator's serial number is the first device's, so
// the search from the last device towards the first meets every record. The lines go to
// /dev/null, as the cost of a terminal is not the tool's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "server/device_selection.h"
#include "tests/support/fakes.h"

namespace {

constexpr std::size_t kDeviceCount = 10'000;
constexpr std::size_t kRecordSize = 1256;
constexpr std::int32_t kChosenSerialNumber = 1;

// Where the listed fields lie in a detection record.
enum Offset : std::size_t {
  kTypeName = 16,
  kBootBranch = 48,
  kBootVersion = 50,
  kInfoLevel = 84,
  kSerialNumber = 88,
  kCodeVersionMajor = 160,
  kCodeVersionMinor = 162,
  kCodeVersionPatch = 164,
  kLabel = 168,
};

template <typename Value>
void Put(std::vector<std::uint8_t>& bytes, std::size_t at, Value value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

template <typename Value>
Value At(const std::uint8_t* record, std::size_t at) {
  Value value;
  std::memcpy(&value, record + at, sizeof value);
  return value;
}

// Every device ready for programming and of an accepted type, so every line is a full one and
// every record joins the list of choices.
std::vector<std::uint8_t> DetectionBytes() {
  std::vector<std::uint8_t> bytes(kDeviceCount * kRecordSize);
  for (std::size_t i = 0; i < kDeviceCount; ++i) {
    const std::size_t record = i * kRecordSize;
    std::memcpy(bytes.data() + record + kTypeName, "R7", 2);
    Put<std::uint16_t>(bytes, record + kBootBranch, 4);
    Put<std::uint16_t>(bytes, record + kBootVersion, 30);
    Put<std::uint16_t>(bytes, record + kInfoLevel, 1100);
    Put<std::int32_t>(bytes, record + kSerialNumber, static_cast<std::int32_t>(i) + 1);
    Put<std::uint16_t>(bytes, record + kCodeVersionMajor, 1);
    Put<std::uint16_t>(bytes, record + kCodeVersionMinor, 6);
    Put<std::uint16_t>(bytes, record + kCodeVersionPatch, 0);
    const std::string label = "Line " + std::to_string(i / 100) + " cell " + std::to_string(i);
    std::memcpy(bytes.data() + record + kLabel, label.data(), label.size());
  }
  return bytes;
}

// Answers detection with a fresh array of the same records each time, as a server hands each
// call an array of its own; everything else is refused.
class DetectingServer : public IServer {
 public:
  explicit DetectingServer(std::vector<std::uint8_t> records) : records_(std::move(records)) {}

  HRESULT DetectDevices(SAFEARRAY** devices) override {
    *devices = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(records_.size()));
    std::memcpy((*devices)->pvData, records_.data(), records_.size());
    return S_OK;
  }

  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetIdentities(std::uint16_t, std::uint16_t, std::int32_t, std::int32_t, std::int32_t,
                        SAFEARRAY**) override {
    return E_NOTIMPL;
  }
  HRESULT GetAccessLevelName(std::uint16_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetIdentityName(std::uint16_t, std::uint16_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT OpenDevice(DeviceLocator, IDeviceInterface**) override { return E_NOTIMPL; }
  HRESULT GetVersion(std::uint16_t*, std::uint16_t*) override { return E_NOTIMPL; }
  HRESULT GetPatchVersion(std::uint16_t*) override { return E_NOTIMPL; }

 private:
  std::vector<std::uint8_t> records_;
};

// Standard input reads the operator's entry from a file, which each iteration rewinds, and
// standard output goes to /dev/null, while the benchmark runs.
class OperatorAtNullConsole {
 public:
  OperatorAtNullConsole() : savedInput_(dup(STDIN_FILENO)), savedOutput_(dup(STDOUT_FILENO)) {
    std::FILE* entry = std::tmpfile();
    std::fprintf(entry, "%d\n", kChosenSerialNumber);
    std::fflush(entry);
    dup2(fileno(entry), STDIN_FILENO);
    std::fclose(entry);
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~OperatorAtNullConsole() {
    std::fflush(stdout);
    dup2(savedOutput_, STDOUT_FILENO);
    dup2(savedInput_, STDIN_FILENO);
    close(savedOutput_);
    close(savedInput_);
    std::clearerr(stdin);
  }
  OperatorAtNullConsole(const OperatorAtNullConsole&) = delete;
  OperatorAtNullConsole& operator=(const OperatorAtNullConsole&) = delete;

  void NextEntry() { std::rewind(stdin); }

 private:
  int savedInput_;
  int savedOutput_;
};

void SelectDeviceAmongMany(benchmark::State& state) {
  DetectingServer server(DetectionBytes());
  std::int32_t chosen = 0;
  {
    OperatorAtNullConsole console;
    try {
      for (auto _ : state) {
        console.NextEntry();
        const DeviceRecord record = SelectDevice(&server);
        chosen = At<std::int32_t>(record.bytes, kSerialNumber);
      }
    } catch (const ProcessEnded&) {
      chosen = -1;
    }
  }
  if (chosen != kChosenSerialNumber) {
    state.SkipWithError("SelectDevice did not choose the operator's device");
  }
}
BENCHMARK(SelectDeviceAmongMany)->UseRealTime();

// The same lines in one printf each, the serial number read with scanf, and the record found in
// the array itself.
void PlainListingAndSearch(benchmark::State& state) {
  DetectingServer server(DetectionBytes());
  std::int32_t chosen = 0;
  {
    OperatorAtNullConsole console;
    for (auto _ : state) {
      console.NextEntry();
      SAFEARRAY* devices = nullptr;
      server.DetectDevices(&devices);
      const auto* records = static_cast<const std::uint8_t*>(devices->pvData);
      for (std::size_t i = 0; i < kDeviceCount; ++i) {
        const std::uint8_t* record = records + i * kRecordSize;
        std::printf("Found : %s#%04d (%s) BootV%d.%d CodeV%d.%d.%d\n",
                    reinterpret_cast<const char*>(record + kTypeName),
                    At<std::int32_t>(record, kSerialNumber),
                    reinterpret_cast<const char*>(record + kLabel),
                    At<std::uint16_t>(record, kBootBranch), At<std::uint16_t>(record, kBootVersion),
                    At<std::uint16_t>(record, kCodeVersionMajor),
                    At<std::uint16_t>(record, kCodeVersionMinor),
                    At<std::uint16_t>(record, kCodeVersionPatch));
      }
      std::printf("Please enter the serial number of the device you wish to program : ");
      std::fflush(stdout);
      std::int32_t serialNumber = 0;
      if (std::scanf("%d", &serialNumber) != 1) {
        serialNumber = 0;
      }
      DeviceRecord record{};
      for (std::size_t i = kDeviceCount; i-- > 0;) {
        if (At<std::int32_t>(records + i * kRecordSize, kSerialNumber) == serialNumber) {
          std::memcpy(record.bytes, records + i * kRecordSize, kRecordSize);
          break;
        }
      }
      chosen = At<std::int32_t>(record.bytes, kSerialNumber);
      SafeArrayDestroy(devices);
    }
  }
  if (chosen != kChosenSerialNumber) {
    state.SkipWithError("the plain search did not find the operator's device");
  }
}
BENCHMARK(PlainListingAndSearch)->UseRealTime();

}  // namespace
