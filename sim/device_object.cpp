/*
 * Puts one device of the fleet on the bus with two methods that open code programming, one by key
 * and one by identity. Each handler only decides whether the caller is entitled, from the device's
 * record and the fleet's key or identity lists. Both then pass that verdict to
 * GrantCodeProgramming, the one place that applies the fault rules, opens the object and replies.
 * The opened objects live in the shared CodeProgrammingObjects, not here.
 */
#include "sim/device_object.h"

#include <string>

#include "sim/device_record.h"
#include "sim/log_line.h"
#include "wire/bus_names.h"
#include "wire/device_record_layout.h"

namespace vorlane_sim {

namespace {

// Compared in full whatever the first difference, so that timing tells nothing of the key.
bool IsDomainKey(const std::vector<std::uint8_t>& given, const wire::DomainAccessKey& key) {
  // The loop below indexes both arrays by the key's length, so a shorter `given` would be read
  // past its end without this check.
  if (given.size() != sizeof key.bytes) {
    return false;
  }
  // The volatile keeps the compiler from ending the loop at the first mismatch. Differing bits are
  // gathered by OR and never cleared: 0x41 against 0x43 leaves 0x02, whatever bytes follow.
  volatile std::uint8_t difference = 0;
  for (std::size_t i = 0; i < sizeof key.bytes; ++i) {
    difference = difference | (given[i] ^ key.bytes[i]);
  }
  return difference == 0;
}

}  // namespace

// Both handlers capture `this`, so the object must stay at its address while `object_` exists, and
// `parts` and `codeProgrammings` must outlive it. The method names given here are the same strings
// the handlers later pass to GrantCodeProgramming to find their fault rule.
DeviceObject::DeviceObject(const ServerParts& parts, CodeProgrammingObjects& codeProgrammings,
                           std::size_t device)
    : parts_(parts), codeProgrammings_(codeProgrammings), device_(device) {
  object_ = sdbus::createObject(parts_.connection, wire::DevicePath(device));
  const FaultRules& faults = parts_.faults;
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
  // Makes the methods registered above available on the bus, so it has to come after them.
  object_->finishRegistration();
}

void DeviceObject::OpenCodeProgrammingByKey(const ObjectReply& reply,
                                            const std::vector<std::uint8_t>& key) const {
  const Fleet& fleet = parts_.fleet;
  // The test for a fleet key stands before the dereference: a fleet without one grants nothing by
  // key, even on a device of the keyed domain.
  const bool granted = AccessDomainOf(fleet.devices[device_].record) == wire::kKeyedAccessDomain &&
                       fleet.domainKey && IsDomainKey(key, *fleet.domainKey);
  GrantCodeProgramming("OpenCodeProgrammingByKey", reply, granted);
}

void DeviceObject::OpenCodeProgramming(const ObjectReply& reply, std::uint16_t accessDomain,
                                       std::uint16_t identityId) const {
  const DeviceRecordBytes& record = parts_.fleet.devices[device_].record;
  bool granted = false;
  // The caller must name the device's own domain. The keyed domain is ruled out here, so on its
  // devices no identity is enough and only OpenCodeProgrammingByKey can grant.
  if (accessDomain == AccessDomainOf(record) && accessDomain != wire::kKeyedAccessDomain) {
    for (const IdentityList& list : parts_.fleet.identityLists) {
      if (list.accessDomain != accessDomain || list.accessSubdomain != AccessSubdomainOf(record)) {
        continue;
      }
      for (const FleetIdentity& identity : list.identities) {
        // Identity and level must match in the same entry, and the level must be equal, not merely
        // at least as high. A match is kept while the scan goes on, so several lists for one
        // domain and subdomain add up.
        granted = granted || (identity.id == identityId &&
                              identity.level == wire::kCodeProgrammingAccessLevel);
      }
    }
  }
  GrantCodeProgramming("OpenCodeProgramming", reply, granted);
}

void DeviceObject::GrantCodeProgramming(const char* call, const ObjectReply& reply,
                                        bool granted) const {
  const CallFault fault = parts_.faults.For(call, device_);
  // Comes before the verdict and before Open, so a call that a fault answers here takes none of
  // the caller's kMostPerClient objects.
  if (fault.AnswersAtOnce(reply)) {
    return;
  }
  if (!granted) {
    LogLine(LOG_NOTICE, std::string(call) + " refused",
            "device " + std::to_string(device_) + ": " + call + " refused");
    // A refusal is an ordinary reply, with `present` false. A D-Bus object path cannot be empty,
    // so kNoObjectPath fills its place.
    reply.Send(fault.Result(S_FALSE), false, sdbus::ObjectPath(wire::kNoObjectPath));
    return;
  }
  const std::string client = reply.Caller();
  const std::optional<std::string> path = codeProgrammings_.Open(device_, client);
  if (!path) {
    LogLine(LOG_WARNING, std::string(call) + " refused to a client that holds the most",
            "device " + std::to_string(device_) + ": " + call + " refused, " + client + " holds " +
                std::to_string(CodeProgrammingObjects::kMostPerClient) +
                " code programmings already");
    // Sent without fault.Result, unlike the other two replies: a fault rule does not change this
    // result.
    reply.Send(E_OUTOFMEMORY, false, sdbus::ObjectPath(wire::kNoObjectPath));
    return;
  }
  reply.Send(fault.Result(S_OK), true, sdbus::ObjectPath(*path));
}

}  // namespace vorlane_sim
