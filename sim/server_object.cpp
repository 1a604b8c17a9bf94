/*
 * Answers the server object's calls from the fleet's data and the devices' state. The constructor
 * registers each method with a handler that forwards to a member function. Each member function
 * first fetches the fault rule for its method and returns if that rule answers at once; otherwise
 * it passes its result code through the fault and sends it with the values. A lookup that finds
 * nothing still sends a reply, with the present flag false.
 */
#include "sim/server_object.h"

#include <optional>

#include "sim/device_record.h"
#include "wire/bus_names.h"

namespace vorlane_sim {

ServerObject::ServerObject(const ServerParts& parts) : parts_(parts) {
  object_ = sdbus::createObject(parts_.connection, wire::kServerPath);
  sdbus::IObject& object = *object_;
  const char* const interface = wire::kServerInterface;
  const FaultRules& faults = parts_.faults;
  // The declaration's form comes from the fault rule of the same name, so the name given here has
  // to match the one the member function passes to For; otherwise the declaration and the answer
  // would follow different rules.
  const auto declared = [&](const char* name, std::vector<std::string> inputNames,
                            std::vector<std::string> outputNames) {
    return MethodDeclaration{interface, name, std::move(inputNames), std::move(outputNames),
                             faults.For(name).Form()};
  };
  // The three reserved inputs belong to the call's signature, so the handler takes them, but it
  // leaves them unnamed and passes on only the two access numbers.
  RegisterMethod(
      object,
      declared("GetIdentities",
               {"accessDomain", "accessSubdomain", "reserved1", "reserved2", "reserved3"},
               {"result", "present", "identities"}),
      [this](Reply<bool, std::vector<std::int16_t>> reply, std::uint16_t accessDomain,
             std::uint16_t accessSubdomain, std::int32_t, std::int32_t,
             std::int32_t) { GetIdentities(reply, accessDomain, accessSubdomain); });
  RegisterMethod(object,
                 declared("GetAccessLevelName", {"accessLevel"}, {"result", "present", "name"}),
                 [this](TextReply reply, std::uint16_t accessLevel) {
                   GetAccessLevelName(reply, accessLevel);
                 });
  RegisterMethod(
      object,
      declared("GetIdentityName", {"identityGroup", "identityId"}, {"result", "present", "name"}),
      [this](TextReply reply, std::uint16_t group, std::uint16_t id) {
        GetIdentityName(reply, group, id);
      });
  RegisterMethod(object, declared("DetectDevices", {}, {"result", "present", "devices"}),
                 [this](Reply<bool, sdbus::UnixFd> reply) { DetectDevices(reply); });
  RegisterMethod(
      object,
      declared("OpenDevice", {"locatorA", "locatorB", "locatorC"}, {"result", "present", "device"}),
      [this](Reply<bool, sdbus::ObjectPath> reply, std::uint32_t a, std::uint32_t b,
             std::uint16_t c) { OpenDevice(reply, a, b, c); });
  RegisterMethod(object, declared("GetVersion", {}, {"result", "major", "minor"}),
                 [this](Reply<std::uint16_t, std::uint16_t> reply) { GetVersion(reply); });
  RegisterMethod(object, declared("GetPatchVersion", {}, {"result", "patch"}),
                 [this](Reply<std::uint16_t> reply) { GetPatchVersion(reply); });
  // The methods become callable on the bus from here, so every registration has to come before it.
  object.finishRegistration();
}

// Flattens the identities into one array, three numbers each: (1, 2, 3) and (4, 5, 6) become 1, 2,
// 3, 4, 5, 6. Lists with the same domain and subdomain are joined in the fleet's order. When no
// list matches, the array starts out empty and the call still counts as S_OK with present true.
void ServerObject::GetIdentities(const Reply<bool, std::vector<std::int16_t>>& reply,
                                 std::uint16_t accessDomain, std::uint16_t accessSubdomain) const {
  const CallFault fault = parts_.faults.For("GetIdentities");
  if (fault.AnswersAtOnce(reply)) {
    return;
  }
  std::vector<std::int16_t> triples;
  for (const IdentityList& list : parts_.fleet.identityLists) {
    if (list.accessDomain == accessDomain && list.accessSubdomain == accessSubdomain) {
      for (const FleetIdentity& identity : list.identities) {
        // The array's elements are signed, so a value of 65535 goes out as -1 and the client has
        // to read it back as unsigned.
        triples.insert(triples.end(), {static_cast<std::int16_t>(identity.group),
                                       static_cast<std::int16_t>(identity.id),
                                       static_cast<std::int16_t>(identity.level)});
      }
    }
  }
  // The fault works on the finished array, so this comes after the last triple is added.
  fault.Shape(triples);
  reply.Send(fault.Result(S_OK), true, triples);
}

void ServerObject::GetAccessLevelName(const TextReply& reply, std::uint16_t accessLevel) const {
  const CallFault fault = parts_.faults.For("GetAccessLevelName");
  if (fault.AnswersAtOnce(reply)) {
    return;
  }
  const auto level = parts_.fleet.accessLevels.find(accessLevel);
  if (level == parts_.fleet.accessLevels.end()) {
    reply.Send(fault.Result(E_INVALIDARG), false, {});
    return;
  }
  reply.Send(fault.Result(S_OK), true, level->second);
}

// The call carries no access domain, so all lists are searched and the first match wins; another
// name for the same group and id in a later list is never reached.
void ServerObject::GetIdentityName(const TextReply& reply, std::uint16_t group,
                                   std::uint16_t id) const {
  const CallFault fault = parts_.faults.For("GetIdentityName");
  if (fault.AnswersAtOnce(reply)) {
    return;
  }
  for (const IdentityList& list : parts_.fleet.identityLists) {
    for (const FleetIdentity& identity : list.identities) {
      if (identity.group == group && identity.id == id) {
        reply.Send(fault.Result(S_OK), true, identity.name);
        return;
      }
    }
  }
  reply.Send(fault.Result(E_INVALIDARG), false, {});
}

void ServerObject::DetectDevices(const Reply<bool, sdbus::UnixFd>& reply) const {
  const CallFault fault = parts_.faults.For("DetectDevices");
  if (fault.AnswersAtOnce(reply)) {
    return;
  }
  std::vector<std::uint8_t> records = parts_.devices.DetectionRecords();
  // Shaping has to come before the memory file is made, because the file is filled from these
  // bytes.
  fault.Shape(records);
  reply.Send(fault.Result(S_OK), true, fault.MemoryFile(records));
}

void ServerObject::OpenDevice(const Reply<bool, sdbus::ObjectPath>& reply, std::uint32_t locatorA,
                              std::uint32_t locatorB, std::uint16_t locatorC) const {
  const std::vector<FleetDevice>& devices = parts_.fleet.devices;
  std::optional<std::size_t> found;
  // Stops at the first device with this locator. Its place in the fleet is also the index its
  // object path is built from.
  for (std::size_t device = 0; device < devices.size() && !found; ++device) {
    if (HasLocator(devices[device].record, locatorA, locatorB, locatorC)) {
      found = device;
    }
  }
  // The rule is fetched after the search because it can depend on the device; for an unknown
  // locator `found` is empty.
  const CallFault fault = parts_.faults.For("OpenDevice", found);
  if (fault.AnswersAtOnce(reply)) {
    return;
  }
  if (!found) {
    // A D-Bus object path cannot be empty, so the reply carries kNoObjectPath where there is no
    // device.
    reply.Send(fault.Result(S_FALSE), false, sdbus::ObjectPath(wire::kNoObjectPath));
    return;
  }
  reply.Send(fault.Result(S_OK), true, sdbus::ObjectPath(wire::DevicePath(*found)));
}

// Sends only major and minor; a client needs GetPatchVersion as well for the full number. Neither
// reply has a present flag.
void ServerObject::GetVersion(const Reply<std::uint16_t, std::uint16_t>& reply) const {
  const CallFault fault = parts_.faults.For("GetVersion");
  if (fault.AnswersAtOnce(reply)) {
    return;
  }
  const wire::ReleaseNumber& version = parts_.fleet.serverVersion;
  reply.Send(fault.Result(S_OK), version.major, version.minor);
}

void ServerObject::GetPatchVersion(const Reply<std::uint16_t>& reply) const {
  const CallFault fault = parts_.faults.For("GetPatchVersion");
  if (fault.AnswersAtOnce(reply)) {
    return;
  }
  reply.Send(fault.Result(S_OK), parts_.fleet.serverVersion.patch);
}

}  // namespace vorlane_sim
