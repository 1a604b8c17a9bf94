// The code-programming objects handed out, each for the client that opened it; they go when
// that client leaves the bus.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "sim/code_programming_object.h"
#include "sim/server_parts.h"

namespace vorlane_sim {

class CodeProgrammingObjects {
 public:
  explicit CodeProgrammingObjects(const ServerParts& parts) : parts_(parts) {}

  // No client holds more: each is an object on the bus, and a client cannot give one back.
  static constexpr std::size_t kMostPerClient = 16;

  // A new code-programming object on `device` for `client`, and its path; none when the client
  // holds kMostPerClient already.
  std::optional<std::string> Open(std::size_t device, const std::string& client);

  void CloseAllOf(const std::string& client);

 private:
  struct HandedOut {
    std::string client;
    std::shared_ptr<CodeProgrammingObject> object;
  };

  const ServerParts& parts_;
  std::map<std::uint64_t, HandedOut> open_;
  std::uint64_t lastId_ = 0;
};

}  // namespace vorlane_sim
