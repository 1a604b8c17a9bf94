// The bus error that ended this thread's last call to a local server, as the bus or the server
// named and described it, kept beside the result the call returned: a result says only what
// kind of failure it was, the error's name and text say whose and why. A call that failed without
// a bus error (no answer in time, a reply that could not be read) leaves none.
#pragma once

#include <optional>
#include <string>

struct BusError {
  std::string name;
  std::string message;
};

// The transport forgets the last error when a call starts and keeps the one that ends it.
void KeepLastBusError(std::optional<BusError> error);

const std::optional<BusError>& LastBusError();
