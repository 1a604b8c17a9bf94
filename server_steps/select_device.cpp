#include <cstdint>
#include <cstring>
#include <vector>

#include "console/console.h"
#include "run_end/run_record.h"
#include "run_end/termination.h"
#include "server_steps/device_selection.h"
#include "server_steps/response_array.h"

namespace quorvik {

namespace {

// Devices that may be programmed, in detection order.
using DeviceList = std::vector<DeviceRecord>;

constexpr std::uint16_t kSerialNumberShown = 700;
constexpr std::uint16_t kLabelShown = 800;
constexpr std::uint16_t kBootCodeShown = 100;

constexpr const char* kAcceptedTypes[] = {"R3", "R7", "TR3", "R9"};

struct DetectedRecords {
  const std::uint8_t* data;
  std::uint32_t count;
};

[[noreturn]] void DetectResponseInvalid() {
  ExitWithMessage(Failure, "DEVICE DETECT RESPONSE INVALID");
}

// The detection array, checked and locked; its records stay in place until it is unlocked.
SAFEARRAY* DetectDevices(IServer* server) {
  SAFEARRAY* detection = nullptr;
  CheckServerCall(server->DetectDevices(&detection), "DetectDevices");
  if (!LockResponseVector(detection, VT_UI1)) {
    DetectResponseInvalid();
  }
  return detection;
}

DetectedRecords RecordsOf(SAFEARRAY* detection) {
  VectorBounds bounds{};
  if (!ReadVectorBounds(detection, bounds) || bounds.elementCount % wire::kDeviceRecordSize != 0) {
    DetectResponseInvalid();
  }
  const std::uint32_t recordCount = bounds.elementCount / wire::kDeviceRecordSize;
  if (recordCount == 0) {
    ExitWithMessage(Failure, "NO DEVICES FOUND");
  }
  return {static_cast<const std::uint8_t*>(detection->pvData), recordCount};
}

bool IsAcceptedType(std::string_view typeName) {
  for (const char* accepted : kAcceptedTypes) {
    if (typeName == accepted) {
      return true;
    }
  }
  return false;
}

// The code version is shown, and recorded, only above the level of readiness.
bool ShowsCodeVersion(const DeviceRecord& device) {
  return device.infoLevel() > wire::kReadyForCodeLevel;
}

void WriteDeviceLine(const DeviceRecord& device) {
  const std::uint16_t level = device.infoLevel();
  const std::string_view typeName = device.typeName();
  WriteText("Found : %.*s", static_cast<int>(typeName.size()), typeName.data());
  if (level > kSerialNumberShown) {
    WriteText("#%04d", device.serialNumber());
  } else {
    WriteText(" (NO SERIAL NUMBER)");
  }
  if (level > kLabelShown) {
    const std::string_view label = device.label();
    WriteText(" (%.*s)", static_cast<int>(label.size()), label.data());
  }
  if (level > kBootCodeShown) {
    WriteText(" BootV%d.%d", device.bootBranch(), device.bootVersion());
  } else {
    WriteText(" (BAD BOOT CODE)");
  }
  if (level < wire::kReadyForCodeLevel) {
    WriteText(" NOT READY FOR CODE PROGRAMMING");
  }
  if (ShowsCodeVersion(device)) {
    WriteText(" CodeV%d.%d.%d", device.codeVersionMajor(), device.codeVersionMinor(),
              device.codeVersionPatch());
  }
  WriteLine("");
}

// The chosen device as its line showed it.
void RecordChosenDevice(const DeviceRecord& device) {
  ChosenDevice chosen{std::string(device.typeName()),
                      device.serialNumber(),
                      {device.bootBranch(), device.bootVersion()},
                      std::nullopt};
  if (ShowsCodeVersion(device)) {
    chosen.code = CodeVersion{device.codeVersionMajor(), device.codeVersionMinor(),
                              device.codeVersionPatch()};
  }
  ThisRunRecord().device = chosen;
}

bool MayBeProgrammed(const DeviceRecord& device) {
  return device.infoLevel() >= wire::kReadyForCodeLevel && IsAcceptedType(device.typeName());
}

// Writes one line per detected device and returns those that may be programmed.
DeviceList ListDevices(DetectedRecords records) {
  // Room for every record at once: the list never moves what it already holds.
  DeviceList eligible;
  eligible.reserve(records.count);
  for (std::uint32_t i = 0; i < records.count; ++i) {
    DeviceRecord device;
    std::memcpy(device.bytes, records.data + std::size_t{i} * wire::kDeviceRecordSize,
                wire::kDeviceRecordSize);
    WriteDeviceLine(device);
    if (MayBeProgrammed(device)) {
      eligible.push_back(device);
    }
  }
  if (eligible.empty()) {
    ExitWithMessage(Failure, "NO DEVICES AVAILABLE TO PROGRAM");
  }
  return eligible;
}

// Of several devices with the typed serial number, the one detected last is taken.
DeviceRecord ChooseBySerialNumber(const DeviceList& eligible) {
  WriteText("Please enter the serial number of the device you wish to program : ");
  FlushOutput();
  std::int32_t serialNumber = 0;
  if (ReadInteger(serialNumber)) {
    for (auto entry = eligible.rbegin(); entry != eligible.rend(); ++entry) {
      if (entry->serialNumber() == serialNumber) {
        return *entry;
      }
    }
  }
  ExitWithMessage(Failure, "THAT SERIAL NUMBER IS NOT IN THE LIST OF DEVICES FOUND");
}

}  // namespace

DeviceRecord SelectDevice(IServer* server) {
  SAFEARRAY* detection = DetectDevices(server);
  // The list of eligible devices is a temporary, gone before the detection array is released.
  const DeviceRecord chosen = ChooseBySerialNumber(ListDevices(RecordsOf(detection)));
  RecordChosenDevice(chosen);
  SafeArrayUnlock(detection);
  SafeArrayDestroy(detection);
  return chosen;
}

}  // namespace quorvik
