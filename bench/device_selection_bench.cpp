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
#include <string_view>
#include <vector>

#include "platform/automation.h"
#include "server_steps/device_selection.h"
#include "tests/server_steps/fake_server.h"
#include "tests/server_steps/server_test_support.h"
#include "tests/support/fakes.h"

using namespace quorvik;

namespace {

constexpr std::size_t kDeviceCount = 10'000;
constexpr std::int32_t kChosenSerialNumber = 1;

// Every device ready for programming and of an accepted type, so every line is a full one and
// every record joins the list of choices.
std::vector<std::uint8_t> DetectionBytes() {
  std::vector<DeviceFields> devices(kDeviceCount);
  for (std::size_t i = 0; i < kDeviceCount; ++i) {
    devices[i].serialNumber = static_cast<std::int32_t>(i) + 1;
    devices[i].infoLevel = 1100;
    devices[i].label = "Line " + std::to_string(i / 100) + " cell " + std::to_string(i);
  }
  return DetectionOf(devices);
}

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
  FakeServer fake;
  fake.script.detectionBytes = DetectionBytes();
  std::int32_t chosen = 0;
  {
    OperatorAtNullConsole console;
    try {
      for (auto _ : state) {
        console.NextEntry();
        chosen = SelectDevice(fake.server()).serialNumber();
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
  FakeServer fake;
  fake.script.detectionBytes = DetectionBytes();
  std::int32_t chosen = 0;
  {
    OperatorAtNullConsole console;
    for (auto _ : state) {
      console.NextEntry();
      SAFEARRAY* detection = nullptr;
      fake.server()->DetectDevices(&detection);
      const auto* devices = static_cast<const DeviceRecord*>(detection->pvData);
      for (std::size_t i = 0; i < kDeviceCount; ++i) {
        const DeviceRecord& device = devices[i];
        const std::string_view typeName = device.typeName();
        const std::string_view label = device.label();
        std::printf("Found : %.*s#%04d (%.*s) BootV%d.%d CodeV%d.%d.%d\n",
                    static_cast<int>(typeName.size()), typeName.data(), device.serialNumber(),
                    static_cast<int>(label.size()), label.data(), device.bootBranch(),
                    device.bootVersion(), device.codeVersionMajor(), device.codeVersionMinor(),
                    device.codeVersionPatch());
      }
      std::printf("Please enter the serial number of the device you wish to program : ");
      std::fflush(stdout);
      std::int32_t serialNumber = 0;
      if (std::scanf("%d", &serialNumber) != 1) {
        serialNumber = 0;
      }
      DeviceRecord chosenDevice{};
      for (std::size_t i = kDeviceCount; i-- > 0;) {
        if (devices[i].serialNumber() == serialNumber) {
          chosenDevice = devices[i];
          break;
        }
      }
      chosen = chosenDevice.serialNumber();
      SafeArrayDestroy(detection);
    }
  }
  if (chosen != kChosenSerialNumber) {
    state.SkipWithError("the plain search did not find the operator's device");
  }
}
BENCHMARK(PlainListingAndSearch)->UseRealTime();

}  // namespace
