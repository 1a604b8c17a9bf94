// Code programming opened by one client on one device: the device's programming group, its
// flash and its reset. Only the client that opened it may use it. Shared: a flash being written
// keeps the object until it is answered, also when its client has gone, since the bus library
// checks an answer against the signature its method declares, which the object holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "sim/bus_method.h"
#include "sim/outcome_log.h"
#include "sim/server_parts.h"

namespace vorlane_sim {

class CodeProgrammingObject : public std::enable_shared_from_this<CodeProgrammingObject> {
 public:
  CodeProgrammingObject(const ServerParts& parts, const std::string& path, std::size_t device,
                        std::string client);

 private:
  using StatusReply = Reply<std::uint16_t>;

  void AcquireProgrammingGroup(const Reply<std::uint32_t, std::uint16_t>& reply,
                               std::uint32_t deviceTag,
                               const std::vector<std::uint8_t>& groupId) const;
  void ProgramCodeFlash(StatusReply reply, std::uint32_t startAddress, std::uint32_t length,
                        const sdbus::UnixFd& blockFile) const;
  void RequestReset(const StatusReply& reply) const;

  // This device and the group its client holds there, for the log.
  DeviceLabel Label() const;

  // Answers a call from any client but the one that opened this object with E_ACCESSDENIED.
  template <typename... Values>
  bool RefusesStranger(const Reply<Values...>& reply) const;

  const ServerParts& parts_;
  const std::size_t device_;
  const std::string client_;
  std::unique_ptr<sdbus::IObject> object_;
};

}  // namespace vorlane_sim
