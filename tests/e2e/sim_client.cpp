// A second client of the simulator for the end-to-end tests, in a process of its own:
//   sim_client activate
//       prints the result of activating the programming server, in hex
//   sim_client hold|flash LOCATOR_A LOCATOR_B LOCATOR_C DEVICE_TAG ACCESS_DOMAIN IDENTITY_ID
//   [BYTES [TIMES]]
//       opens the device and acquires its programming group ("held STATUS"); `flash` then
//       writes a code block of BYTES (default 64 KiB) TIMES times (default once), back to back
//       ("flashed RESULT STATUS" each). Waits for its input to close.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/com.h"
#include "platform/uuid.h"
#include "proxies/local_server.h"
#include "server_steps/server_interfaces.h"
#include "tests/e2e/test_fleet.h"

using namespace quorvik;

namespace {

int Activate() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  void* server = nullptr;
  const HRESULT result =
      CoCreateInstance(CLSID_VorlaneServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IServer, &server);
  std::printf("0x%08X\n", static_cast<unsigned>(result));
  CoUninitialize();
  if (server != nullptr) {
    static_cast<IServer*>(server)->Release();
  }
  return EXIT_SUCCESS;
}

int HoldGroup(char** argv, bool flash) {
  const auto number = [](const char* text) { return std::stoul(text, nullptr, 0); };
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  void* object = nullptr;
  CoCreateInstance(CLSID_VorlaneServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IServer, &object);
  auto* server = static_cast<IServer*>(object);
  IDeviceInterface* device = nullptr;
  ICodeProgrammingInterface* programming = nullptr;
  if (server == nullptr ||
      FAILED(server->OpenDevice(
          {static_cast<std::uint32_t>(number(argv[2])), static_cast<std::uint32_t>(number(argv[3])),
           static_cast<std::uint16_t>(number(argv[4]))},
          &device)) ||
      device == nullptr ||
      FAILED(device->OpenCodeProgramming(static_cast<std::uint16_t>(number(argv[6])),
                                         static_cast<std::uint16_t>(number(argv[7])),
                                         &programming)) ||
      programming == nullptr) {
    std::printf("no code programming\n");
    return EXIT_FAILURE;
  }
  UUID groupId{};
  UuidCreate(&groupId);
  std::uint32_t handle = 0;
  ServerStatus status = 0;
  programming->AcquireProgrammingGroup(static_cast<std::uint32_t>(number(argv[5])), &groupId,
                                       &handle, &status);
  std::printf("held %u\n", status);
  std::fflush(stdout);
  if (flash) {
    const std::size_t bytes = argv[8] != nullptr ? number(argv[8]) : 64 * 1024;
    const std::size_t times = argv[8] != nullptr && argv[9] != nullptr ? number(argv[9]) : 1;
    const std::vector<std::uint8_t> block = MakeCodeBlock(bytes, {1, 7, 3});
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(block.size()));
    std::copy(block.begin(), block.end(), static_cast<std::uint8_t*>(array->pvData));
    for (std::size_t flash = 0; flash < times; ++flash) {
      const HRESULT result = programming->ProgramCodeFlash(
          0x80400000, static_cast<std::uint32_t>(block.size()), array, &status);
      std::printf("flashed 0x%08X %u\n", static_cast<unsigned>(result), status);
      std::fflush(stdout);
    }
    SafeArrayDestroy(array);
  }
  std::string rest;
  std::getline(std::cin, rest, '\0');
  CoUninitialize();
  programming->Release();
  device->Release();
  server->Release();
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  UseProgrammingServerOverBus();
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "activate") {
    return Activate();
  }
  if ((command == "hold" || command == "flash") && argc >= 8 && argc <= 10) {
    return HoldGroup(argv, command == "flash");
  }
  std::fprintf(
      stderr,
      "usage: sim_client activate | hold|flash A B C TAG DOMAIN IDENTITY [BYTES [TIMES]]\n");
  return 2;
}
