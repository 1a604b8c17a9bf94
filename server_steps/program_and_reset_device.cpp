/*
 * Takes one device from opening to an accepted reset, with the code block flashed in between. The
 * device interface yields the programming interface, by key or by identity, and the group
 * acquisition, flash and reset all go through that one. The image is changed in place before
 * flashing: its header gets the current time and its CRC is regenerated. Each step ends the run
 * when it fails, so a later step can rely on the earlier ones. The run record picks up the group
 * identifier and flash duration along the way.
 */
#include <cstdint>
#include <cstring>

#include "console/console.h"
#include "image/block_crc.h"
#include "image/code_block.h"
#include "image/regenerate_block_crc.h"
#include "platform/clock.h"
#include "platform/uuid.h"
#include "run_end/run_record.h"
#include "run_end/termination.h"
#include "server_steps/access_identity.h"
#include "server_steps/code_programming.h"
#include "server_steps/domain_access_key.h"

namespace quorvik {

namespace {

// The header counts whole seconds since 1970 in 32 bits up to 2038-01-18 23:59:59 UTC; every
// later time is 0xFFFFFFFF. A clock before 1970 (or the -1 of a clock that cannot be read) has no
// count either and gets the same value.
constexpr std::int64_t kLastCountableTime = 2'147'471'999;
constexpr std::uint32_t kUncountableTime = 0xFFFFFFFF;

std::uint32_t ProgrammedTime(std::int64_t secondsSince1970) {
  // The limit itself still counts: 2147471999 is stored as it is, while 2147472000 becomes
  // 0xFFFFFFFF.
  if (secondsSince1970 < 0 || secondsSince1970 > kLastCountableTime) {
    return kUncountableTime;
  }
  return static_cast<std::uint32_t>(secondsSince1970);
}

IDeviceInterface* OpenDevice(IServer* server, const DeviceRecord& device) {
  IDeviceInterface* deviceInterface = nullptr;
  CheckServerCall(server->OpenDevice(device.locator(), &deviceInterface), "OpenDevice");
  if (deviceInterface == nullptr) {
    ExitWithMessage(Failure, "COULD NOT ACQUIRE DEVICE INTERFACE");
  }
  return deviceInterface;
}

// The key lives only across this call.
ICodeProgrammingInterface* OpenWithDomainAccessKey(IDeviceInterface* deviceInterface) {
  wire::DomainAccessKey key;
  ReadDomainAccessKey(kDomainAccessKeyFile, key);
  ICodeProgrammingInterface* programming = nullptr;
  CheckServerCall(deviceInterface->OpenCodeProgrammingByKey(key.bytes, &programming),
                  "OpenCodeProgrammingByKey");
  return programming;
}

ICodeProgrammingInterface* OpenCodeProgramming(IDeviceInterface* deviceInterface,
                                               const DeviceRecord& device,
                                               std::uint16_t identityId) {
  ICodeProgrammingInterface* programming = nullptr;
  // The keyed domain opens by key alone and ignores identityId; every other domain passes its own
  // number together with the identity.
  if (device.accessDomain() == wire::kKeyedAccessDomain) {
    programming = OpenWithDomainAccessKey(deviceInterface);
  } else {
    CheckServerCall(
        deviceInterface->OpenCodeProgramming(device.accessDomain(), identityId, &programming),
        "OpenCodeProgramming");
  }
  // Covers both ways of opening, since the key path hands back its pointer unchecked.
  if (programming == nullptr) {
    ExitWithMessage(Failure, "COULD NOT ACQUIRE CODE PROGRAMMING INTERFACE");
  }
  return programming;
}

void CheckBootCode(const DeviceRecord& device, const image::CodeImage& image) {
  const wire::CodeBlockHeader header = wire::ReadCodeBlockHeader(image.buffer);
  if (device.bootBranch() < header.minBootBranch) {
    ExitWithMessage(Failure, "BOOT CODE BRANCH TOO LOW FOR THIS CODE");
  }
  // The version counts only within the same branch. With a minimum of branch 2 version 9, a device
  // at 3/1 passes and one at 2/8 is refused.
  if (device.bootBranch() == header.minBootBranch && device.bootVersion() < header.minBootVersion) {
    ExitWithMessage(Failure, "BOOT CODE VERSION TOO LOW FOR THIS CODE");
  }
}

void StampBlock(image::CodeImage& image) {
  wire::CodeBlockHeader header = wire::ReadCodeBlockHeader(image.buffer);
  header.programmedTime = ProgrammedTime(CalendarTimeNow());
  wire::WriteCodeBlockHeader(header, image.buffer);
  // Must follow the header write, so that the CRC is regenerated from the buffer with its new time
  // already in place.
  image::RegenerateBlockCrc(image.buffer, image.length);
}

void AcquireProgrammingGroup(ICodeProgrammingInterface* programming, const DeviceRecord& device,
                             const UUID& groupId) {
  std::uint32_t groupHandle = 0;
  ServerStatus status = 0;
  CheckServerCall(
      programming->AcquireProgrammingGroup(device.deviceTag(), &groupId, &groupHandle, &status),
      "AcquireProgrammingGroup");
  // The device reports its own status apart from the result of the call, so both are checked.
  CheckDeviceStatus(status, "AcquireProgrammingGroup",
                    "COULD NOT ACQUIRE CODE PROGRAMMING GROUP AT DEVICE");
}

// Hands the server a copy of the whole block; the copy is gone again when this returns.
void FlashBlock(ICodeProgrammingInterface* programming, const image::CodeImage& image) {
  // One dimension of image.length elements with lower bound 0; VT_UI1 makes each element one byte.
  const SAFEARRAYBOUND bound = {image.length, 0};
  SAFEARRAY* flashData = SafeArrayCreate(VT_UI1, 1, &bound);
  // The lock keeps pvData valid for the copy below and is held until the server call has returned.
  if (flashData == nullptr || SafeArrayLock(flashData) != S_OK) {
    ExitWithMessage(Failure, "COULD NOT ALLOCATE CODE FLASH DATA");
  }
  std::memcpy(flashData->pvData, image.buffer, image.length);
  ServerStatus status = 0;
  // Sent right before the call that programs the flash, once the copy is ready, so a failed
  // allocation never reports a flash as begun.
  SendFlashBeganRecord();
  CheckServerCall(
      programming->ProgramCodeFlash(wire::kCodeFlashAddress, image.length, flashData, &status),
      "ProgramCodeFlash");
  // Unlocking comes first because SafeArrayDestroy refuses an array that is still locked. Both
  // precede the status check, which can end the run.
  SafeArrayUnlock(flashData);
  SafeArrayDestroy(flashData);
  CheckDeviceStatus(status, "ProgramCodeFlash", "CODE FLASH PROGRAM FAILED");
}

void RequestReset(ICodeProgrammingInterface* programming) {
  ServerStatus status = 0;
  CheckServerCall(programming->RequestReset(&status), "RequestReset");
  CheckDeviceStatus(status, "RequestReset", "RESET REJECTED");
}

}  // namespace

void ProgramAndResetDevice(IServer* server, const DeviceRecord& device, std::uint16_t identityId,
                           image::CodeImage& image) {
  IDeviceInterface* deviceInterface = OpenDevice(server, device);
  ICodeProgrammingInterface* programming = OpenCodeProgramming(deviceInterface, device, identityId);
  // Checked before the image is stamped and before a group is acquired, so a device with too old
  // boot code is refused with the image unchanged.
  CheckBootCode(device, image);
  StampBlock(image);

  LARGE_INTEGER frequency{};
  if (!QueryPerformanceFrequency(&frequency)) {
    // Zero marks the timer as unusable; the flash still runs, but no duration is recorded or
    // printed.
    frequency.QuadPart = 0;
  }
  // The group must be this run's own: without a random source, no identifier is one that
  // another run could not hold too, so the device is not asked for one.
  UUID groupId{};
  if (UuidCreate(&groupId) != RPC_S_OK) {
    ExitWithMessage(Failure, "COULD NOT CREATE PROGRAMMING GROUP IDENTIFIER");
  }
  // Recorded before the device is asked, so the record already holds the identifier if acquiring
  // the group ends the run.
  ThisRunRecord().groupId = groupId;
  AcquireProgrammingGroup(programming, device, groupId);

  WriteText("Code flash program ... ");
  // The line has no newline yet, so it is flushed to be visible while the flash call blocks.
  FlushOutput();
  LARGE_INTEGER start{};
  QueryPerformanceCounter(&start);
  FlashBlock(programming, image);
  LARGE_INTEGER end{};
  QueryPerformanceCounter(&end);
  if (frequency.QuadPart != 0) {
    // Ticks divided by ticks per second: 25,000,000 ticks at 10,000,000 per second print as 2.500.
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                           static_cast<double>(frequency.QuadPart);
    ThisRunRecord().flashSeconds = seconds;
    WriteText("complete (%.3fsecs)\n", seconds);
  } else {
    WriteLine("complete");
  }

  WriteText("Reset request ... ");
  FlushOutput();
  RequestReset(programming);
  WriteLine("accepted");
}

}  // namespace quorvik
