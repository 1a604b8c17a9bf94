// A soak of the simulator: many flashes, resets and calls from this process, and clients of
// their own that come, flash and go, with the simulator's address space, memory maps, open
// descriptors and threads before and after. Then the longest DetectDevices this process waits
// for while another client's 64 MiB block is checked and written, beside the longest of as many
// alone. Not part of the test run; prints its figures:
//   vorlane_sim_soak [--flashes N] [--clients N] [--sim PATH]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/com.h"
#include "platform/uuid.h"
#include "proxies/local_server.h"
#include "server_steps/server_interfaces.h"
#include "tests/e2e/process_figures.h"
#include "tests/e2e/sim_bus.h"
#include "tests/e2e/simulator_log.h"
#include "tests/e2e/test_fleet.h"

using namespace quorvik;

namespace {

struct Settings {
  int flashes = 3000;
  int clients = 100;
  std::string simulator = VORLANE_SIM;
};

// Ends the whole process with a failing exit code, so callers go on without a path for errors.
[[noreturn]] void Fail(const char* what, HRESULT result) {
  std::fprintf(stderr, "vorlane_sim_soak: %s: 0x%08X\n", what, static_cast<unsigned>(result));
  std::exit(EXIT_FAILURE);
}

// A failed HRESULT takes precedence over the status. With a call that succeeded, a status such as
// 0x0101 is printed in the same form, as 0x00000101. Success codes other than S_OK pass, since
// FAILED looks only at the sign.
void Check(const char* what, HRESULT result, ServerStatus status = 0) {
  if (FAILED(result) || status != 0) {
    Fail(what, FAILED(result) ? result : status);
  }
}

// Gives back the code programming with its group requested under a fresh identifier. The caller
// owns the reference, which Soak keeps for the whole run and releases at its end.
ICodeProgrammingInterface* OpenR7(IServer* server) {
  IDeviceInterface* device = nullptr;
  Check("OpenDevice", server->OpenDevice({1, 16, 1}, &device));
  ICodeProgrammingInterface* programming = nullptr;
  Check("OpenCodeProgramming", device->OpenCodeProgramming(5, 7, &programming));
  device->Release();
  UUID groupId{};
  UuidCreate(&groupId);
  std::uint32_t handle = 0;
  ServerStatus status = 0;
  Check("AcquireProgrammingGroup",
        programming->AcquireProgrammingGroup(0x12345678, &groupId, &handle, &status), status);
  return programming;
}

// The length comes from the array's own bound, so the two can't disagree: 8192 for the block that
// Soak makes.
void FlashAndReset(ICodeProgrammingInterface* programming, SAFEARRAY* block) {
  ServerStatus status = 0;
  Check("ProgramCodeFlash",
        programming->ProgramCodeFlash(0x80400000, block->rgsabound[0].cElements, block, &status),
        status);
  Check("RequestReset", programming->RequestReset(&status), status);
}

// The records themselves are of no interest here, but the array belongs to the caller and has to
// be destroyed each time, or this process would grow with every detection.
void Detect(IServer* server) {
  SAFEARRAY* devices = nullptr;
  Check("DetectDevices", server->DetectDevices(&devices));
  SafeArrayDestroy(devices);
}

// Another client's flash of the R3 #2001, in a process of its own.
std::vector<std::string> ClientFlash(std::size_t bytes) {
  // A locator other than the one OpenR7 uses, so the client asks for a group on a device this
  // process does not hold. TIMES is left out, which makes it one flash.
  return {SIM_CLIENT, "flash", "1", "17", "2", "2001", "5", "7", std::to_string(bytes)};
}

// The column widths match the table header that Soak prints. Dividing by 1 << 20 turns bytes into
// MiB, so 3145728 is shown as 3.0.
void PrintFigures(const char* when, const ProcessFigures& figures) {
  std::printf("| %-6s | %10.1f MiB | %8zu | %11zu | %7zu |\n", when,
              static_cast<double>(figures.virtualBytes) / (1 << 20), figures.mappings,
              figures.descriptors, figures.threads);
}

// Wall time of the call as this process sees it, in milliseconds with their fraction, including
// the freeing of the result.
double TimedDetection(IServer* server) {
  const auto start = std::chrono::steady_clock::now();
  Detect(server);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

struct Detections {
  int count = 0;
  double longest = 0;  // milliseconds
};

// The client prints its "held" line before it builds the 64 MiB block and "flashed" once the call
// has returned, so the detections counted here also cover the making of the block. Reading "held
// 0" first keeps the client's start and its activation out of the figures.
Detections DetectionsDuringAFlash(IServer* server) {
  RunningProcess client(ClientFlash(64 << 20));
  if (client.ReadLine() != "held 0") {
    Fail("another client's group", E_FAIL);
  }
  Detections detections;
  while (!client.HasWritten("flashed")) {
    detections.longest = std::max(detections.longest, TimedDetection(server));
    ++detections.count;
  }
  return detections;
}

// As many with nothing else going on, to tell the machine's own noise.
double LongestDetectionAlone(IServer* server, int count) {
  double longest = 0;
  for (int detection = 0; detection < count; ++detection) {
    longest = std::max(longest, TimedDetection(server));
  }
  return longest;
}

// The order of the first steps matters: the simulator object supplies the executable that the bus
// registers, and the bus has to be this process's system bus before the server is activated over
// it. The folder is declared first so that it outlives both.
int Soak(const Settings& settings) {
  const TestFolder folder;
  const LoggedSimulator simulator(folder.Path(), std::nullopt, settings.simulator);
  const SimBus bus(WriteFleet(folder, SmallFleet()), folder / "state", simulator.Executable());
  UseProgrammingServerOverBus();
  Check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  void* object = nullptr;
  Check("CoCreateInstance",
        CoCreateInstance(CLSID_VorlaneServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IServer, &object));
  auto* server = static_cast<IServer*>(object);
  const std::vector<std::uint8_t> bytes = MakeCodeBlock(8192, {1, 7, 3});
  SAFEARRAY* block = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  std::memcpy(block->pvData, bytes.data(), bytes.size());

  ICodeProgrammingInterface* programming = OpenR7(server);
  // One flash before the first figures, so that what the simulator sets up once, such as a worker
  // thread, does not count as growth.
  FlashAndReset(programming, block);
  const pid_t pid = simulator.Pid();
  const ProcessFigures before = FiguresOf(pid);
  for (int flash = 0; flash < settings.flashes; ++flash) {
    FlashAndReset(programming, block);
    Detect(server);
    // Spreads the clients over the run: with the defaults the step is 3000 / 100 + 1 = 31, so they
    // come at flashes 0, 31, 62 and so on. The added 1 keeps the step from being zero when there
    // are more clients than flashes, and testing for clients first avoids dividing by zero.
    if (settings.clients > 0 && flash % (settings.flashes / settings.clients + 1) == 0) {
      RunningProcess client(ClientFlash(64 * 1024));
      // The first line is "held", the second "flashed": reading both keeps the client until its
      // flash has been answered.
      client.ReadLine();
      client.ReadLine();
    }
  }
  // Taken before the 64 MiB flash below, whose block would otherwise show up in the comparison.
  const ProcessFigures after = FiguresOf(pid);
  std::printf("%d flashes and resets with as many detections, %d clients that flash and go\n\n",
              settings.flashes, settings.clients);
  std::printf("| when   | address space  | mappings | descriptors | threads |\n");
  std::printf("| ------ | -------------- | -------- | ----------- | ------- |\n");
  PrintFigures("before", before);
  PrintFigures("after", after);
  const Detections duringAFlash = DetectionsDuringAFlash(server);
  std::printf("\nlongest of %d DetectDevices while another client flashes 64 MiB: %.1f ms\n",
              duringAFlash.count, duringAFlash.longest);
  std::printf("longest of as many with nothing else going on: %.1f ms\n",
              LongestDetectionAlone(server, duringAFlash.count));

  SafeArrayDestroy(block);
  CoUninitialize();
  programming->Release();
  server->Release();
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  // Options come in pairs of name and value. A last name without a value is ignored, and an
  // unknown name is skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--flashes") {
      settings.flashes = std::atoi(argv[i + 1]);
    } else if (option == "--clients") {
      settings.clients = std::atoi(argv[i + 1]);
    } else if (option == "--sim") {
      settings.simulator = argv[i + 1];
    }
  }
  return Soak(settings);
}
