#include "sim/code_programming_object.h"

#include <iostream>

#include "platform/dbus/sealed_memory_file.h"
#include "sim/code_block_check.h"
#include "sim/device_record.h"
#include "sim/device_status.h"
#include "sim/log_line.h"
#include "wire/bus_names.h"
#include "wire/code_block_layout.h"
#include "wire/device_record_layout.h"
#include "wire/group_id.h"

namespace vorlane_sim {

namespace {

constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005);
// CO_E_SERVER_STOPPING: the server is on its way out; a new one serves the next call.
constexpr std::int32_t kServerStopping = static_cast<std::int32_t>(0x80004028);

// What the device makes of where and how long the block is; its checksum is checked off the bus
// thread, with the flash.
std::uint16_t PlaceStatus(std::uint32_t startAddress, std::uint32_t length,
                          std::span<const std::uint8_t> block) {
  // The address is judged first, so a block wrong in both address and length gets kWrongAddress.
  // The announced length must also equal the bytes really delivered.
  if (startAddress != wire::kCodeFlashAddress) {
    return kWrongAddress;
  }
  if (length != block.size() || !IsCodeBlockLength(length)) {
    return kWrongLength;
  }
  return kAccepted;
}

}  // namespace

CodeProgrammingObject::CodeProgrammingObject(const ServerParts& parts, const std::string& path,
                                             std::size_t device, std::string client)
    : parts_(parts), device_(device), client_(std::move(client)) {
  object_ = sdbus::createObject(parts_.connection, path);
  const char* const interface = wire::kCodeProgrammingInterface;
  // The fault rules are asked for the reply form here because a method's signature is fixed at
  // registration; a reply of the other form would not be sent.
  const FaultRules& faults = parts_.faults;
  RegisterMethod(*object_,
                 {interface,
                  "AcquireProgrammingGroup",
                  {"deviceTag", "groupId"},
                  {"result", "groupHandle", "status"},
                  faults.For("AcquireProgrammingGroup", device_).Form()},
                 [this](Reply<std::uint32_t, std::uint16_t> reply, std::uint32_t deviceTag,
                        const std::vector<std::uint8_t>& groupId) {
                   AcquireProgrammingGroup(reply, deviceTag, groupId);
                 });
  RegisterMethod(*object_,
                 {interface,
                  "ProgramCodeFlash",
                  {"startAddress", "length", "block"},
                  {"result", "status"},
                  faults.For("ProgramCodeFlash", device_).Form()},
                 [this](StatusReply reply, std::uint32_t startAddress, std::uint32_t length,
                        const sdbus::UnixFd& block) {
                   ProgramCodeFlash(std::move(reply), startAddress, length, block);
                 });
  RegisterMethod(*object_,
                 {interface,
                  "RequestReset",
                  {},
                  {"result", "status"},
                  faults.For("RequestReset", device_).Form()},
                 [this](StatusReply reply) { RequestReset(reply); });
  object_->finishRegistration();
}

template <typename... Values>
bool CodeProgrammingObject::RefusesStranger(const Reply<Values...>& reply) const {
  if (reply.Caller() == client_) {
    return false;
  }
  // The zero values keep the reply in its declared shape: for AcquireProgrammingGroup this sends
  // the result, then 0 and 0.
  reply.Send(kAccessDenied, Values{}...);
  return true;
}

void CodeProgrammingObject::AcquireProgrammingGroup(
    const Reply<std::uint32_t, std::uint16_t>& reply, std::uint32_t deviceTag,
    const std::vector<std::uint8_t>& groupId) const {
  if (RefusesStranger(reply)) {
    return;
  }
  const CallFault fault = parts_.faults.For("AcquireProgrammingGroup", device_);
  if (fault.AnswersAtOnce(reply)) {
    return;
  }
  if (groupId.size() != wire::kGroupIdBytes) {
    reply.Send(fault.Result(E_INVALIDARG), 0, 0);
    return;
  }
  // A wrong tag is the device's refusal and not a failed call, so the result stays that of a
  // successful call and the status tells the reason.
  if (deviceTag != DeviceTagOf(parts_.fleet.devices[device_].record)) {
    reply.Send(fault.Result(S_OK), 0, kWrongDeviceTag);
    return;
  }
  const DeviceStateMachine::Group group =
      parts_.devices.AcquireGroup(device_, client_, wire::GroupIdText(groupId));
  reply.Send(fault.Result(S_OK), group.handle, group.status);
}

void CodeProgrammingObject::ProgramCodeFlash(StatusReply reply, std::uint32_t startAddress,
                                             std::uint32_t length,
                                             const sdbus::UnixFd& blockFile) const {
  if (RefusesStranger(reply)) {
    return;
  }
  const CallFault fault = parts_.faults.For("ProgramCodeFlash", device_);
  if (fault.Crashes()) {
    parts_.devices.MarkInterrupted(device_);
  }
  if (fault.AnswersAtOnce(reply)) {
    return;
  }
  std::shared_ptr<const bus_transport::SealedMemoryFileView> block =
      bus_transport::SealedMemoryFileView::Map(blockFile.get());
  if (block == nullptr) {
    reply.Send(fault.Result(E_INVALIDARG), 0);
    return;
  }
  const std::int32_t result = fault.Result(S_OK);
  const DeviceLabel label = Label();
  const std::uint16_t status =
      block->bytes().size() > wire::kLargestCodeBlock
          ? std::uint16_t{kWrongLength}
          : parts_.devices.ClaimForFlash(device_, client_,
                                         PlaceStatus(startAddress, length, block->bytes()));
  if (status != kAccepted) {
    LogFlash(label, status);
    reply.Send(result, status);
    return;
  }
  FlashJob job{label,
               client_,
               parts_.fleet.devices[device_].flashSeconds,
               std::move(block),
               [reply, result](std::uint16_t status) { reply.Send(result, status); },
               shared_from_this()};
  if (!parts_.flashes.Start(job)) {
    // A server that is stopping begins no flash it might not finish.
    parts_.devices.GiveUpClaim(device_);
    LogLine(LOG_NOTICE, "a flash refused while stopping",
            "device " + std::to_string(device_) + ": flash refused: the server is stopping");
    reply.Send(kServerStopping, 0);
  }
}

void CodeProgrammingObject::RequestReset(const StatusReply& reply) const {
  if (RefusesStranger(reply)) {
    return;
  }
  // Reported before the fault is looked up, so the request is noted even when a fault answers the
  // call.
  parts_.flashes.ResetAsked(device_, client_);
  const CallFault fault = parts_.faults.For("RequestReset", device_);
  if (fault.AnswersAtOnce(reply)) {
    return;
  }
  // Taken before the reset, so the log names the group as it stood when the client asked.
  const DeviceLabel label = Label();
  const std::uint16_t status = parts_.devices.Reset(device_, client_);
  LogReset(label, status);
  reply.Send(fault.Result(S_OK), status);
}

DeviceLabel CodeProgrammingObject::Label() const {
  return {device_, SerialNumberOf(parts_.fleet.devices[device_].record),
          parts_.devices.GroupIdOf(device_, client_)};
}

}  // namespace vorlane_sim
