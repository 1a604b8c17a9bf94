// A device of the fleet on the bus: code programming is opened here, under an identity of
// sufficient access or, on a device of the keyed domain, with the domain's key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "sim/bus_method.h"
#include "sim/code_programming_objects.h"
#include "sim/server_parts.h"

namespace vorlane_sim {

class DeviceObject {
 public:
  DeviceObject(const ServerParts& parts, CodeProgrammingObjects& codeProgrammings,
               std::size_t device);

 private:
  using ObjectReply = Reply<bool, sdbus::ObjectPath>;

  void OpenCodeProgrammingByKey(const ObjectReply& reply,
                                const std::vector<std::uint8_t>& key) const;
  void OpenCodeProgramming(const ObjectReply& reply, std::uint16_t accessDomain,
                           std::uint16_t identityId) const;
  void GrantCodeProgramming(const char* call, const ObjectReply& reply, bool granted) const;

  const ServerParts& parts_;
  CodeProgrammingObjects& codeProgrammings_;
  const std::size_t device_;
  std::unique_ptr<sdbus::IObject> object_;
};

}  // namespace vorlane_sim
