#include "sim/programming_server.h"

#include <unistd.h>

#include <chrono>
#include <iostream>

#include "platform/com.h"
#include "platform/dbus/sealed_memory_file.h"
#include "platform/dbus/wire_contract.h"
#include "sim/code_block_check.h"
#include "sim/device_record.h"

namespace {

// The device-side verdicts the simulated devices give; 0 is success.
enum DeviceStatus : std::uint16_t {
  kAccepted = 0,
  kGroupBusy = 0x0101,  // another client holds the group, or a flash is being written
  kWrongDeviceTag = 0x0102,
  kGroupNotHeld = 0x0103,  // the caller does not hold the device's group
  kWrongAddress = 0x0201,
  kWrongLength = 0x0202,  // not the bytes sent, not whole words, or no room for the header
  kBadChecksum = 0x0203,
  kWriteFailed = 0x0204,  // the flash could not be stored
};

constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005);
constexpr std::uint16_t kKeyedAccessDomain = 29;
constexpr std::uint16_t kSufficientAccessLevel = 0;
// No device's flash is larger; a bigger block is refused before it is read.
constexpr std::size_t kLargestBlock = 64u << 20;
constexpr int kCrashExitCode = 70;

const sdbus::ObjectPath kNoObject{wire::kNoObjectPath};

// A handler that throws anything but sdbus::Error would end the event loop.
template <typename Function>
auto Guarded(Function&& function) {
  try {
    return function();
  } catch (const sdbus::Error&) {
    throw;
  } catch (const std::exception& error) {
    throw sdbus::Error("io.quorvik.Error.ServerFault", error.what());
  }
}

[[noreturn]] void CrashNow(const char* call) {
  std::clog << "vorlane-sim: crashing during " << call << " as the fleet's faults ask" << std::endl;
  _exit(kCrashExitCode);
}

// Negative injected results end the call before it does anything.
bool FailsAtOnce(const FaultRule* fault) {
  return fault != nullptr && fault->effect == FaultEffect::Result && fault->result < 0;
}

std::int32_t ResultOf(const FaultRule* fault, std::int32_t normal) {
  return fault != nullptr && fault->effect == FaultEffect::Result ? fault->result : normal;
}

bool Is(const FaultRule* fault, FaultEffect effect) {
  return fault != nullptr && fault->effect == effect;
}

void CrashIfAsked(const FaultRule* fault, const char* call) {
  if (Is(fault, FaultEffect::Crash)) {
    CrashNow(call);
  }
}

// Compared in full whatever the first difference, so that timing tells nothing of the key.
bool IsDomainKey(const std::vector<std::uint8_t>& given, const DomainAccessKey& key) {
  if (given.size() != key.size()) {
    return false;
  }
  volatile std::uint8_t difference = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    difference = difference | (given[i] ^ key[i]);
  }
  return difference == 0;
}

sdbus::UnixFd SealedFile(const std::vector<std::uint8_t>& bytes) {
  const int fd = MakeSealedMemoryFile(bytes.data(), bytes.size());
  if (fd < 0) {
    throw sdbus::Error("org.freedesktop.DBus.Error.NoMemory", "no memory file");
  }
  return sdbus::UnixFd(fd, sdbus::adopt_fd);
}

std::string CallerOf(const sdbus::IObject& object) {
  return object.getCurrentlyProcessedMessage()->getSender();
}

}  // namespace

ProgrammingServer::ProgrammingServer(sdbus::IConnection& connection, Fleet fleet,
                                     StateFolder stateFolder)
    : connection_(connection), fleet_(std::move(fleet)), stateFolder_(std::move(stateFolder)) {
  for (std::size_t device = 0; device < fleet_.devices.size(); ++device) {
    devices_.push_back({stateFolder_.Load(device), {}});
  }
  RegisterServerObject();
  for (std::size_t device = 0; device < fleet_.devices.size(); ++device) {
    RegisterDeviceObject(device);
  }
  WatchClients();
}

ProgrammingServer::~ProgrammingServer() {
  for (std::thread& flash : flashes_) {
    flash.join();
  }
}

void ProgrammingServer::RegisterServerObject() {
  serverObject_ = sdbus::createObject(connection_, wire::kServerPath);
  sdbus::IObject& object = *serverObject_;
  const char* const interface = wire::kServerInterface;
  object.registerMethod("GetIdentities")
      .onInterface(interface)
      .withInputParamNames("accessDomain", "accessSubdomain", "reserved1", "reserved2", "reserved3")
      .withOutputParamNames("result", "present", "identities")
      .implementedAs([this](std::uint16_t accessDomain, std::uint16_t accessSubdomain, std::int32_t,
                            std::int32_t, std::int32_t) {
        return Guarded([&] { return GetIdentities(accessDomain, accessSubdomain); });
      });
  object.registerMethod("GetAccessLevelName")
      .onInterface(interface)
      .withInputParamNames("accessLevel")
      .withOutputParamNames("result", "present", "name")
      .implementedAs([this](std::uint16_t accessLevel) {
        return Guarded([&] { return GetAccessLevelName(accessLevel); });
      });
  object.registerMethod("GetIdentityName")
      .onInterface(interface)
      .withInputParamNames("identityGroup", "identityId")
      .withOutputParamNames("result", "present", "name")
      .implementedAs([this](std::uint16_t group, std::uint16_t id) {
        return Guarded([&] { return GetIdentityName(group, id); });
      });
  object.registerMethod("DetectDevices")
      .onInterface(interface)
      .withOutputParamNames("result", "present", "devices")
      .implementedAs([this]() { return Guarded([&] { return DetectDevices(); }); });
  object.registerMethod("OpenDevice")
      .onInterface(interface)
      .withInputParamNames("locatorA", "locatorB", "locatorC")
      .withOutputParamNames("result", "present", "device")
      .implementedAs([this](std::uint32_t a, std::uint32_t b, std::uint16_t c) {
        return Guarded([&] { return OpenDevice(a, b, c); });
      });
  object.registerMethod("GetVersion")
      .onInterface(interface)
      .withOutputParamNames("result", "major", "minor")
      .implementedAs([this]() { return Guarded([&] { return GetVersion(); }); });
  object.registerMethod("GetPatchVersion")
      .onInterface(interface)
      .withOutputParamNames("result", "patch")
      .implementedAs([this]() { return Guarded([&] { return GetPatchVersion(); }); });
  object.finishRegistration();
}

void ProgrammingServer::RegisterDeviceObject(std::size_t device) {
  deviceObjects_.push_back(sdbus::createObject(connection_, wire::DevicePath(device)));
  sdbus::IObject& object = *deviceObjects_.back();
  object.registerMethod("OpenCodeProgrammingByKey")
      .onInterface(wire::kDeviceInterface)
      .withInputParamNames("key")
      .withOutputParamNames("result", "present", "codeProgramming")
      .implementedAs([this, device, &object](const std::vector<std::uint8_t>& key) {
        return Guarded([&] { return OpenCodeProgrammingByKey(device, CallerOf(object), key); });
      });
  object.registerMethod("OpenCodeProgramming")
      .onInterface(wire::kDeviceInterface)
      .withInputParamNames("accessDomain", "identityId")
      .withOutputParamNames("result", "present", "codeProgramming")
      .implementedAs([this, device, &object](std::uint16_t accessDomain, std::uint16_t identityId) {
        return Guarded([&] {
          return OpenCodeProgramming(device, CallerOf(object), accessDomain, identityId);
        });
      });
  object.finishRegistration();
}

void ProgrammingServer::WatchClients() {
  connection_.addMatch(
      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
      "interface='org.freedesktop.DBus',member='NameOwnerChanged'",
      [this](sdbus::Message& message) {
        std::string name;
        std::string oldOwner;
        std::string newOwner;
        message >> name >> oldOwner >> newOwner;
        if (!name.empty() && name.front() == ':' && newOwner.empty()) {
          ClientGone(name);
        }
      },
      sdbus::floating_slot);
}

void ProgrammingServer::ClientGone(const std::string& client) {
  ReleaseAnsweredFlashObjects();
  {
    std::lock_guard lock(devicesMutex_);
    for (std::size_t device = 0; device < devices_.size(); ++device) {
      if (devices_[device].groupHolder == client) {
        devices_[device].groupHolder.clear();
        std::clog << "vorlane-sim: device " << device << ": group released, " << client
                  << " has gone" << std::endl;
      }
    }
  }
  std::erase_if(sessions_, [&](const auto& entry) { return entry.second.client == client; });
}

const FaultRule* ProgrammingServer::FaultFor(const char* call,
                                             std::optional<std::size_t> device) const {
  for (const FaultRule& rule : fleet_.faults) {
    if (rule.call != call) {
      continue;
    }
    if (!rule.deviceSerial ||
        (device && SerialNumberOf(fleet_.devices[*device].record) == *rule.deviceSerial)) {
      return &rule;
    }
  }
  return nullptr;
}

std::tuple<std::int32_t, bool, std::vector<std::int16_t>> ProgrammingServer::GetIdentities(
    std::uint16_t accessDomain, std::uint16_t accessSubdomain) {
  const FaultRule* fault = FaultFor("GetIdentities", std::nullopt);
  CrashIfAsked(fault, "GetIdentities");
  if (FailsAtOnce(fault) || Is(fault, FaultEffect::NoResponse)) {
    return {ResultOf(fault, S_OK), false, {}};
  }
  std::vector<std::int16_t> triples;
  for (const IdentityList& list : fleet_.identityLists) {
    if (list.accessDomain == accessDomain && list.accessSubdomain == accessSubdomain) {
      for (const FleetIdentity& identity : list.identities) {
        triples.insert(triples.end(), {static_cast<std::int16_t>(identity.group),
                                       static_cast<std::int16_t>(identity.id),
                                       static_cast<std::int16_t>(identity.level)});
      }
    }
  }
  if (Is(fault, FaultEffect::ResponseLength)) {
    triples.resize(fault->length);
  }
  return {ResultOf(fault, S_OK), true, triples};
}

std::tuple<std::int32_t, bool, std::string> ProgrammingServer::GetAccessLevelName(
    std::uint16_t accessLevel) {
  const FaultRule* fault = FaultFor("GetAccessLevelName", std::nullopt);
  CrashIfAsked(fault, "GetAccessLevelName");
  const auto level = fleet_.accessLevels.find(accessLevel);
  if (FailsAtOnce(fault) || Is(fault, FaultEffect::NoResponse)) {
    return {ResultOf(fault, S_OK), false, {}};
  }
  if (level == fleet_.accessLevels.end()) {
    return {ResultOf(fault, E_INVALIDARG), false, {}};
  }
  return {ResultOf(fault, S_OK), true, level->second};
}

std::tuple<std::int32_t, bool, std::string> ProgrammingServer::GetIdentityName(std::uint16_t group,
                                                                               std::uint16_t id) {
  const FaultRule* fault = FaultFor("GetIdentityName", std::nullopt);
  CrashIfAsked(fault, "GetIdentityName");
  if (FailsAtOnce(fault) || Is(fault, FaultEffect::NoResponse)) {
    return {ResultOf(fault, S_OK), false, {}};
  }
  for (const IdentityList& list : fleet_.identityLists) {
    for (const FleetIdentity& identity : list.identities) {
      if (identity.group == group && identity.id == id) {
        return {ResultOf(fault, S_OK), true, identity.name};
      }
    }
  }
  return {ResultOf(fault, E_INVALIDARG), false, {}};
}

std::tuple<std::int32_t, bool, sdbus::UnixFd> ProgrammingServer::DetectDevices() {
  const FaultRule* fault = FaultFor("DetectDevices", std::nullopt);
  CrashIfAsked(fault, "DetectDevices");
  if (FailsAtOnce(fault) || Is(fault, FaultEffect::NoResponse)) {
    return {ResultOf(fault, S_OK), false, SealedFile({})};
  }
  std::vector<std::uint8_t> records;
  {
    std::lock_guard lock(devicesMutex_);
    for (std::size_t device = 0; device < devices_.size(); ++device) {
      const DeviceRecordBytes record =
          PresentedRecord(fleet_.devices[device], devices_[device].state);
      records.insert(records.end(), record.begin(), record.end());
    }
  }
  if (Is(fault, FaultEffect::ResponseLength)) {
    records.resize(fault->length);
  }
  return {ResultOf(fault, S_OK), true, SealedFile(records)};
}

ProgrammingServer::ObjectReply ProgrammingServer::OpenDevice(std::uint32_t locatorA,
                                                             std::uint32_t locatorB,
                                                             std::uint16_t locatorC) {
  std::optional<std::size_t> found;
  for (std::size_t device = 0; device < fleet_.devices.size() && !found; ++device) {
    if (HasLocator(fleet_.devices[device].record, locatorA, locatorB, locatorC)) {
      found = device;
    }
  }
  const FaultRule* fault = FaultFor("OpenDevice", found);
  CrashIfAsked(fault, "OpenDevice");
  if (FailsAtOnce(fault) || Is(fault, FaultEffect::NoReference)) {
    return {ResultOf(fault, S_OK), false, kNoObject};
  }
  if (!found) {
    return {ResultOf(fault, S_FALSE), false, kNoObject};
  }
  return {ResultOf(fault, S_OK), true, sdbus::ObjectPath(wire::DevicePath(*found))};
}

std::tuple<std::int32_t, std::uint16_t, std::uint16_t> ProgrammingServer::GetVersion() {
  const FaultRule* fault = FaultFor("GetVersion", std::nullopt);
  CrashIfAsked(fault, "GetVersion");
  if (FailsAtOnce(fault)) {
    return {fault->result, 0, 0};
  }
  return {ResultOf(fault, S_OK), fleet_.serverVersion.major, fleet_.serverVersion.minor};
}

std::tuple<std::int32_t, std::uint16_t> ProgrammingServer::GetPatchVersion() {
  const FaultRule* fault = FaultFor("GetPatchVersion", std::nullopt);
  CrashIfAsked(fault, "GetPatchVersion");
  if (FailsAtOnce(fault)) {
    return {fault->result, 0};
  }
  return {ResultOf(fault, S_OK), fleet_.serverVersion.patch};
}

ProgrammingServer::ObjectReply ProgrammingServer::OpenCodeProgrammingByKey(
    std::size_t device, const std::string& client, const std::vector<std::uint8_t>& key) {
  const DeviceRecordBytes& record = fleet_.devices[device].record;
  const bool granted = AccessDomainOf(record) == kKeyedAccessDomain && fleet_.domainKey &&
                       IsDomainKey(key, *fleet_.domainKey);
  return OpenSession("OpenCodeProgrammingByKey", device, client, granted);
}

ProgrammingServer::ObjectReply ProgrammingServer::OpenCodeProgramming(std::size_t device,
                                                                      const std::string& client,
                                                                      std::uint16_t accessDomain,
                                                                      std::uint16_t identityId) {
  const DeviceRecordBytes& record = fleet_.devices[device].record;
  bool granted = false;
  if (accessDomain == AccessDomainOf(record) && accessDomain != kKeyedAccessDomain) {
    for (const IdentityList& list : fleet_.identityLists) {
      if (list.accessDomain != accessDomain || list.accessSubdomain != AccessSubdomainOf(record)) {
        continue;
      }
      for (const FleetIdentity& identity : list.identities) {
        granted =
            granted || (identity.id == identityId && identity.level == kSufficientAccessLevel);
      }
    }
  }
  return OpenSession("OpenCodeProgramming", device, client, granted);
}

ProgrammingServer::ObjectReply ProgrammingServer::OpenSession(const char* call, std::size_t device,
                                                              const std::string& client,
                                                              bool granted) {
  const FaultRule* fault = FaultFor(call, device);
  CrashIfAsked(fault, call);
  if (FailsAtOnce(fault) || Is(fault, FaultEffect::NoReference)) {
    return {ResultOf(fault, S_OK), false, kNoObject};
  }
  if (!granted) {
    std::clog << "vorlane-sim: device " << device << ": " << call << " refused" << std::endl;
    return {ResultOf(fault, S_FALSE), false, kNoObject};
  }
  const std::uint64_t id = ++lastSessionId_;
  const std::string path = wire::CodeProgrammingPath(id);
  Session& session = sessions_[id];
  session.device = device;
  session.client = client;
  session.object = sdbus::createObject(connection_, path);
  sdbus::IObject& object = *session.object;
  const char* const interface = wire::kCodeProgrammingInterface;
  object.registerMethod("AcquireProgrammingGroup")
      .onInterface(interface)
      .withInputParamNames("deviceTag", "groupId")
      .withOutputParamNames("result", "groupHandle", "status")
      .implementedAs([this, id](std::uint32_t deviceTag, const std::vector<std::uint8_t>& groupId) {
        return Guarded([&]() -> std::tuple<std::int32_t, std::uint32_t, std::uint16_t> {
          const Session* caller = SessionOfCaller(id);
          if (caller == nullptr) {
            return {kAccessDenied, 0, 0};
          }
          return AcquireProgrammingGroup(*caller, deviceTag, groupId);
        });
      });
  object.registerMethod("ProgramCodeFlash")
      .onInterface(interface)
      .withInputParamNames("startAddress", "length", "block")
      .withOutputParamNames("result", "status")
      .implementedAs([this, id](sdbus::Result<std::int32_t, std::uint16_t>&& reply,
                                std::uint32_t startAddress, std::uint32_t length,
                                const sdbus::UnixFd& block) {
        Guarded([&] {
          const Session* caller = SessionOfCaller(id);
          if (caller == nullptr) {
            reply.returnResults(kAccessDenied, 0);
            return;
          }
          ProgramCodeFlash(std::move(reply), *caller, startAddress, length, block);
        });
      });
  object.registerMethod("RequestReset")
      .onInterface(interface)
      .withOutputParamNames("result", "status")
      .implementedAs([this, id]() {
        return Guarded([&]() -> StatusReply {
          const Session* caller = SessionOfCaller(id);
          if (caller == nullptr) {
            return {kAccessDenied, 0};
          }
          return RequestReset(*caller);
        });
      });
  object.finishRegistration();
  return {ResultOf(fault, S_OK), true, sdbus::ObjectPath(path)};
}

const ProgrammingServer::Session* ProgrammingServer::SessionOfCaller(std::uint64_t id) const {
  const auto session = sessions_.find(id);
  if (session == sessions_.end() || CallerOf(*session->second.object) != session->second.client) {
    return nullptr;
  }
  return &session->second;
}

std::tuple<std::int32_t, std::uint32_t, std::uint16_t> ProgrammingServer::AcquireProgrammingGroup(
    const Session& session, std::uint32_t deviceTag, const std::vector<std::uint8_t>& groupId) {
  const FaultRule* fault = FaultFor("AcquireProgrammingGroup", session.device);
  CrashIfAsked(fault, "AcquireProgrammingGroup");
  if (FailsAtOnce(fault)) {
    return {fault->result, 0, 0};
  }
  if (Is(fault, FaultEffect::Status)) {
    return {S_OK, 0, fault->status};
  }
  if (groupId.size() != wire::kGroupIdBytes) {
    return {ResultOf(fault, E_INVALIDARG), 0, 0};
  }
  if (deviceTag != DeviceTagOf(fleet_.devices[session.device].record)) {
    return {ResultOf(fault, S_OK), 0, kWrongDeviceTag};
  }
  std::lock_guard lock(devicesMutex_);
  Device& device = devices_[session.device];
  if (device.state.flashing ||
      (!device.groupHolder.empty() && device.groupHolder != session.client)) {
    return {ResultOf(fault, S_OK), 0, kGroupBusy};
  }
  device.groupHolder = session.client;
  return {ResultOf(fault, S_OK), ++lastGroupHandle_, kAccepted};
}

void ProgrammingServer::ProgramCodeFlash(sdbus::Result<std::int32_t, std::uint16_t>&& reply,
                                         const Session& session, std::uint32_t startAddress,
                                         std::uint32_t length, const sdbus::UnixFd& blockFile) {
  ReleaseAnsweredFlashObjects();
  const std::size_t deviceIndex = session.device;
  const FaultRule* fault = FaultFor("ProgramCodeFlash", deviceIndex);
  if (Is(fault, FaultEffect::Crash)) {
    std::lock_guard lock(devicesMutex_);
    DeviceState interrupted = devices_[deviceIndex].state;
    interrupted.flashing = true;
    stateFolder_.Save(deviceIndex, interrupted);
    CrashNow("ProgramCodeFlash");
  }
  if (FailsAtOnce(fault)) {
    reply.returnResults(fault->result, 0);
    return;
  }
  if (Is(fault, FaultEffect::Status)) {
    reply.returnResults(S_OK, fault->status);
    return;
  }
  const std::int32_t result = ResultOf(fault, S_OK);
  std::shared_ptr<const SealedMemoryFileView> block = SealedMemoryFileView::Map(blockFile.get());
  if (block == nullptr) {
    reply.returnResults(ResultOf(fault, E_INVALIDARG), 0);
    return;
  }
  const std::size_t size = block->bytes().size();
  if (size > kLargestBlock) {
    reply.returnResults(result, kWrongLength);
    return;
  }
  std::uint16_t status = kAccepted;
  if (startAddress != kCodeFlashAddress) {
    status = kWrongAddress;
  } else if (length != size || !IsCodeBlockLength(length)) {
    status = kWrongLength;
  } else if (!IsBlockIntact(block->bytes())) {
    status = kBadChecksum;
  }
  {
    std::lock_guard lock(devicesMutex_);
    Device& device = devices_[deviceIndex];
    if (device.groupHolder != session.client) {
      status = kGroupNotHeld;
    } else if (status == kAccepted && device.state.flashing) {
      status = kGroupBusy;
    }
    if (status == kAccepted) {
      device.state.flashing = true;
      device.state.pending.reset();
      stateFolder_.Save(deviceIndex, device.state);
    }
  }
  if (status != kAccepted) {
    std::clog << "vorlane-sim: device " << deviceIndex << ": flash refused with status 0x"
              << std::hex << status << std::dec << std::endl;
    reply.returnResults(result, status);
    return;
  }
  std::clog << "vorlane-sim: device " << deviceIndex << ": writing " << size << " bytes"
            << std::endl;
  flashes_.emplace_back([this, reply = std::move(reply), result, deviceIndex,
                         block = std::move(block), sessionObject = session.object]() mutable {
    WriteFlash(std::move(reply), result, deviceIndex, std::move(block), std::move(sessionObject));
  });
}

void ProgrammingServer::WriteFlash(sdbus::Result<std::int32_t, std::uint16_t> reply,
                                   std::int32_t result, std::size_t deviceIndex,
                                   std::shared_ptr<const SealedMemoryFileView> block,
                                   std::shared_ptr<sdbus::IObject> sessionObject) {
  std::this_thread::sleep_for(
      std::chrono::duration<double>(fleet_.devices[deviceIndex].flashSeconds));
  std::uint16_t status = kAccepted;
  {
    std::lock_guard lock(devicesMutex_);
    DeviceState& state = devices_[deviceIndex].state;
    state.flashing = false;
    try {
      stateFolder_.SaveBlock(deviceIndex, block->bytes());
      state.pending = ReleaseOfBlock(block->bytes());
      stateFolder_.Save(deviceIndex, state);
    } catch (const std::exception& error) {
      std::clog << "vorlane-sim: device " << deviceIndex << ": " << error.what() << std::endl;
      state.code = DeviceState::Code::None;
      state.pending.reset();
      status = kWriteFailed;
    }
  }
  std::clog << "vorlane-sim: device " << deviceIndex << ": flash "
            << (status == kAccepted ? "written" : "failed") << std::endl;
  try {
    reply.returnResults(result, status);
  } catch (const sdbus::Error& error) {
    std::clog << "vorlane-sim: the flash's answer could not be sent: " << error.what() << std::endl;
  }
  std::lock_guard lock(answeredMutex_);
  answeredFlashObjects_.push_back(std::move(sessionObject));
}

void ProgrammingServer::ReleaseAnsweredFlashObjects() {
  std::vector<std::shared_ptr<sdbus::IObject>> answered;
  {
    std::lock_guard lock(answeredMutex_);
    answered.swap(answeredFlashObjects_);
  }
}

ProgrammingServer::StatusReply ProgrammingServer::RequestReset(const Session& session) {
  const FaultRule* fault = FaultFor("RequestReset", session.device);
  CrashIfAsked(fault, "RequestReset");
  if (FailsAtOnce(fault)) {
    return {fault->result, 0};
  }
  if (Is(fault, FaultEffect::Status)) {
    return {S_OK, fault->status};
  }
  std::lock_guard lock(devicesMutex_);
  Device& device = devices_[session.device];
  if (device.groupHolder != session.client) {
    return {ResultOf(fault, S_OK), kGroupNotHeld};
  }
  if (device.state.flashing) {
    return {ResultOf(fault, S_OK), kGroupBusy};
  }
  if (device.state.pending) {
    device.state.code = DeviceState::Code::Flashed;
    device.state.running = *device.state.pending;
    device.state.pending.reset();
    stateFolder_.Save(session.device, device.state);
    std::clog << "vorlane-sim: device " << session.device << ": reset, running "
              << device.state.running.major << "." << device.state.running.minor << "."
              << device.state.running.patch << std::endl;
  }
  return {ResultOf(fault, S_OK), kAccepted};
}
