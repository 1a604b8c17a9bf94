// The programming server's own object: versions, identities and their names, detection of the
// fleet's devices and their device objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "sim/bus_method.h"
#include "sim/server_parts.h"

namespace vorlane_sim {

// Serves the calls that concern the server as a whole. The registered handlers capture `this`, so
// an instance has to stay at the address where it was built for as long as object_ lives.
class ServerObject {
 public:
  explicit ServerObject(const ServerParts& parts);

 private:
  using TextReply = Reply<bool, std::string>;

  void GetIdentities(const Reply<bool, std::vector<std::int16_t>>& reply,
                     std::uint16_t accessDomain, std::uint16_t accessSubdomain) const;
  void GetAccessLevelName(const TextReply& reply, std::uint16_t accessLevel) const;
  void GetIdentityName(const TextReply& reply, std::uint16_t group, std::uint16_t id) const;
  void DetectDevices(const Reply<bool, sdbus::UnixFd>& reply) const;
  void OpenDevice(const Reply<bool, sdbus::ObjectPath>& reply, std::uint32_t locatorA,
                  std::uint32_t locatorB, std::uint16_t locatorC) const;
  void GetVersion(const Reply<std::uint16_t, std::uint16_t>& reply) const;
  void GetPatchVersion(const Reply<std::uint16_t>& reply) const;

  // Held by reference and read on every call, so the parts have to outlive this object.
  const ServerParts& parts_;
  // Owns the registration on the bus; declared last, it is destroyed first.
  std::unique_ptr<sdbus::IObject> object_;
};

}  // namespace vorlane_sim
