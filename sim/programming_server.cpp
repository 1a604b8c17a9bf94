#include "sim/programming_server.h"

#include <chrono>
#include <iostream>

#include "sim/client_watch.h"
#include "sim/code_block_check.h"
#include "sim/device_status.h"
#include "sim/log_line.h"

namespace vorlane_sim {
namespace {

// A client's reset follows its flash's answer at once; one that has not asked within this time
// is not waited for when the server stops.
constexpr std::chrono::seconds kResetWait{5};

// A flash's first and last steps on the fleet's devices, and the claim given up after a step
// that threw. The device is written only once its locks hold off the machine's shutdown: a
// power-off in the middle leaves it without code, where a refused flash leaves the old code and
// a run that can be made again.
DeviceWriting WritingOf(DeviceStateMachine& devices, ShutdownInhibitor& inhibitor) {
  return {[&devices, &inhibitor](FlashJob& job) {
            if (!IsBlockIntact(job.block->bytes())) {
              devices.GiveUpClaim(job.device.index);
              return std::uint16_t{kBadChecksum};
            }
            ShutdownHold hold = inhibitor.Hold(job.device);
            if (hold.outcome == ShutdownHold::kRefused) {
              LogNoShutdownLock(job.device, hold.missing, false);
              devices.GiveUpClaim(job.device.index);
              return std::uint16_t{kNoShutdownLock};
            }
            job.shutdownHold = std::move(hold.locks);
            const std::uint16_t status = devices.BeginWriting(job.device.index);
            if (status == kAccepted) {
              LogLine(LOG_INFO, "flash writing on device " + std::to_string(job.device.index),
                      "device " + std::to_string(job.device.index) + ": writing " +
                          std::to_string(job.block->bytes().size()) + " bytes");
              if (hold.outcome == ShutdownHold::kNoLoginManager) {
                LogNoShutdownLock(job.device, hold.missing, true);
              }
            }
            return status;
          },
          [&devices](const FlashJob& job) {
            return devices.FinishWriting(job.device.index, job.block->bytes());
          },
          [&devices](const FlashJob& job) { devices.GiveUpClaim(job.device.index); }};
}

}  // namespace

ProgrammingServer::ProgrammingServer(sdbus::IConnection& connection, Fleet fleet,
                                     StateFolder stateFolder)
    : fleet_(std::move(fleet)),
      faults_(fleet_),
      devices_(fleet_, std::move(stateFolder)),
      inhibitor_(connection),
      flashes_(WritingOf(devices_, inhibitor_)),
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
  flashes_.ClientGone(client);
}

void ProgrammingServer::StopWhenDone() {
  flashes_.StopWhenDone(kResetWait);
  parts_.connection.leaveEventLoop();
}

}  // namespace vorlane_sim
