/*
 * Opens code programming objects for clients, each under its own bus path, and drops a client's
 * objects together. A client at its limit gets no path and nothing is created.
 */
#include "sim/code_programming_objects.h"

#include <algorithm>

#include "wire/bus_names.h"

namespace vorlane_sim {

std::optional<std::string> CodeProgrammingObjects::Open(std::size_t device,
                                                        const std::string& client) {
  const auto held = std::count_if(open_.begin(), open_.end(),
                                  [&](const auto& entry) { return entry.second.client == client; });
  if (static_cast<std::size_t>(held) >= kMostPerClient) {
    return std::nullopt;
  }
  // Closing does not hand ids back, so a later object gets a new path.
  const std::uint64_t id = ++lastId_;
  const std::string path = wire::CodeProgrammingPath(id);
  open_[id] = {client, std::make_shared<CodeProgrammingObject>(parts_, path, device, client)};
  return path;
}

void CodeProgrammingObjects::CloseAllOf(const std::string& client) {
  // This drops only the map's reference; a flash job still holding the object keeps it alive until
  // it is done.
  std::erase_if(open_, [&](const auto& entry) { return entry.second.client == client; });
}

}  // namespace vorlane_sim
