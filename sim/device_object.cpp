#include "sim/device_object.h"

#include <iostream>

#include "platform/dbus/wire_contract.h"
#include "sim/device_record.h"

namespace {

constexpr std::uint16_t kKeyedAccessDomain = 29;
constexpr std::uint16_t kSufficientAccessLevel = 0;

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

}  // namespace

DeviceObject::DeviceObject(const Simulation& simulation, Sessions& sessions, std::size_t device)
    : simulation_(simulation), sessions_(sessions), device_(device) {
  object_ = sdbus::createObject(simulation_.connection, wire::DevicePath(device));
  const FaultRules& faults = simulation_.faults;
  RegisterMethod(*object_,
                 {wire::kDeviceInterface,
                  "OpenCodeProgrammingByKey",
                  {"key"},
                  {"result", "present", "codeProgramming"},
                  faults.For("OpenCodeProgrammingByKey", device_).Form()},
                 [this](ObjectReply reply, const std::vector<std::uint8_t>& key) {
                   OpenCodeProgrammingByKey(reply, key);
                 });
  RegisterMethod(*object_,
                 {wire::kDeviceInterface,
                  "OpenCodeProgramming",
                  {"accessDomain", "identityId"},
                  {"result", "present", "codeProgramming"},
                  faults.For("OpenCodeProgramming", device_).Form()},
                 [this](ObjectReply reply, std::uint16_t accessDomain, std::uint16_t identityId) {
                   OpenCodeProgramming(reply, accessDomain, identityId);
                 });
  object_->finishRegistration();
}

void DeviceObject::OpenCodeProgrammingByKey(const ObjectReply& reply,
                                            const std::vector<std::uint8_t>& key) const {
  const Fleet& fleet = simulation_.fleet;
  const bool granted = AccessDomainOf(fleet.devices[device_].record) == kKeyedAccessDomain &&
                       fleet.domainKey && IsDomainKey(key, *fleet.domainKey);
  OpenSession("OpenCodeProgrammingByKey", reply, granted);
}

void DeviceObject::OpenCodeProgramming(const ObjectReply& reply, std::uint16_t accessDomain,
                                       std::uint16_t identityId) const {
  const DeviceRecordBytes& record = simulation_.fleet.devices[device_].record;
  bool granted = false;
  if (accessDomain == AccessDomainOf(record) && accessDomain != kKeyedAccessDomain) {
    for (const IdentityList& list : simulation_.fleet.identityLists) {
      if (list.accessDomain != accessDomain || list.accessSubdomain != AccessSubdomainOf(record)) {
        continue;
      }
      for (const FleetIdentity& identity : list.identities) {
        granted =
            granted || (identity.id == identityId && identity.level == kSufficientAccessLevel);
      }
    }
  }
  OpenSession("OpenCodeProgramming", reply, granted);
}

void DeviceObject::OpenSession(const char* call, const ObjectReply& reply, bool granted) const {
  const CallFault fault = simulation_.faults.For(call, device_);
  if (fault.AnswersAtOnce(reply)) {
    return;
  }
  if (!granted) {
    std::clog << "vorlane-sim: device " << device_ << ": " << call << " refused" << std::endl;
    reply.Send(fault.Result(S_FALSE), false, sdbus::ObjectPath(wire::kNoObjectPath));
    return;
  }
  const std::string client = reply.Caller();
  const std::optional<std::string> path = sessions_.Open(device_, client);
  if (!path) {
    std::clog << "vorlane-sim: device " << device_ << ": " << call << " refused, " << client
              << " holds " << Sessions::kMostPerClient << " code programmings already" << std::endl;
    reply.Send(E_OUTOFMEMORY, false, sdbus::ObjectPath(wire::kNoObjectPath));
    return;
  }
  reply.Send(fault.Result(S_OK), true, sdbus::ObjectPath(*path));
}
