// How much the flash block's way from the proxy to the simulator costs beyond moving the same
// bytes through a plain Unix socket. The simulator reads the whole block before it looks at the
// address, so a flash to another address measures the transfer and its round trip, without the
// checksum and the writing of the state folder.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "platform/uuid.h"
#include "proxies/local_server.h"
#include "server_steps/server_interfaces.h"
#include "tests/e2e/sim_bus.h"
#include "tests/e2e/test_fleet.h"

using namespace quorvik;

namespace {

constexpr std::size_t kBlockBytes = 1'653'248;
constexpr std::uint32_t kNotTheFlashAddress = 0;

void ProxyToSimulator(benchmark::State& state) {
  TestFolder folder;
  SimBus bus(WriteFleet(folder, SmallFleet()), folder / "state");
  UseProgrammingServerOverBus();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  void* object = nullptr;
  CoCreateInstance(CLSID_VorlaneServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IServer, &object);
  auto* server = static_cast<IServer*>(object);
  IDeviceInterface* device = nullptr;
  ICodeProgrammingInterface* programming = nullptr;
  if (server == nullptr || FAILED(server->OpenDevice({1, 16, 1}, &device)) || device == nullptr ||
      FAILED(device->OpenCodeProgramming(5, 7, &programming)) || programming == nullptr) {
    state.SkipWithError("the simulator cannot be reached");
    return;
  }
  UUID groupId{};
  UuidCreate(&groupId);
  std::uint32_t handle = 0;
  ServerStatus status = 0;
  programming->AcquireProgrammingGroup(0x12345678, &groupId, &handle, &status);

  const std::vector<std::uint8_t> block = MakeCodeBlock(kBlockBytes, {1, 7, 3});
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, kBlockBytes);
  std::memcpy(array->pvData, block.data(), kBlockBytes);
  for (auto _ : state) {
    const HRESULT result =
        programming->ProgramCodeFlash(kNotTheFlashAddress, kBlockBytes, array, &status);
    if (FAILED(result) || status != 0x0201) {
      state.SkipWithError("the simulator did not take the block in");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlockBytes));
  SafeArrayDestroy(array);
  CoUninitialize();
  programming->Release();
  device->Release();
  server->Release();
}

bool MoveAll(int fd, std::uint8_t* bytes, std::size_t size, bool sending) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t moved =
        sending ? write(fd, bytes + done, size - done) : read(fd, bytes + done, size - done);
    if (moved <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(moved);
  }
  return true;
}

// The same bytes to a reader thread that answers one byte when it has them all.
void UnixSocket(benchmark::State& state) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  std::thread reader([fd = ends[1]] {
    std::vector<std::uint8_t> received(kBlockBytes);
    std::uint8_t done = 1;
    while (MoveAll(fd, received.data(), kBlockBytes, false) && MoveAll(fd, &done, 1, true)) {
    }
  });
  std::vector<std::uint8_t> block = MakeCodeBlock(kBlockBytes, {1, 7, 3});
  std::uint8_t answer = 0;
  for (auto _ : state) {
    MoveAll(ends[0], block.data(), kBlockBytes, true);
    MoveAll(ends[0], &answer, 1, false);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlockBytes));
  shutdown(ends[0], SHUT_RDWR);
  reader.join();
  close(ends[0]);
  close(ends[1]);
}

BENCHMARK(ProxyToSimulator)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UnixSocket)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shows the usual table and keeps each benchmark's time per iteration for the ratio.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.iterations > 0) {
        seconds[run.run_name.function_name] = run.real_accumulated_time / run.iterations;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto proxy = reporter.seconds.find("ProxyToSimulator");
  const auto socket = reporter.seconds.find("UnixSocket");
  if (proxy != reporter.seconds.end() && socket != reporter.seconds.end()) {
    std::printf(
        "flash block through proxy and simulator: %.3f ms, through a Unix socket: %.3f ms, "
        "ratio %.1f\n",
        proxy->second * 1e3, socket->second * 1e3, proxy->second / socket->second);
  }
  benchmark::Shutdown();
}
