#include "sim/programming_server.h"

#include "sim/client_watch.h"

namespace vorlane_sim {

ProgrammingServer::ProgrammingServer(sdbus::IConnection& connection, Fleet fleet,
                                     StateFolder stateFolder)
    : fleet_(std::move(fleet)),
      faults_(fleet_),
      devices_(fleet_, std::move(stateFolder)),
      inhibitor_(connection),
      flashes_(devices_, inhibitor_),
      parts_{connection, fleet_, faults_, devices_, flashes_},
      codeProgrammings_(parts_),
      serverObject_(parts_) {
  for (std::size_t device = 0; device < fleet_.devices.size(); ++device) {
    deviceObjects_.push_back(std::make_unique<DeviceObject>(parts_, codeProgrammings_, device));
  }
  WatchClients(connection, [this](const std::string& client) { ClientGone(client); });
}

void ProgrammingServer::ClientGone(const std::string& client) {
  devices_.ReleaseGroupsOf(client);
  codeProgrammings_.CloseAllOf(client);
  flashes_.ReleaseAnswered();
}

}  // namespace vorlane_sim
