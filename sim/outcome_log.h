// One message of the log for each flash and each reset a device performs: the device (its place
// in the fleet and its serial number), the identifier of the programming group its client sent,
// in the text form the tool writes in its run record (wire::GroupIdText), and the outcome, with
// the device's status. The simulator's side of a run can so be matched with the tool's: the
// outcome of a flash that was written is never rate-limited, refusals are, under kinds of their
// own. What a flash left in its device is a field of its own (wire::kFlashOutcomeField), so that
// the report tells what a device holds after a run that could not.
#pragma once

#include <cstdint>
#include <string>

namespace vorlane_sim {

struct DeviceLabel {
  std::size_t index;
  std::int32_t serial;
  std::string groupId;  // empty when the client holds no group
};

void LogFlash(const DeviceLabel& device, std::uint16_t status);
// A flash the simulator did not finish because it stopped; `begun`: it was being written.
void LogFlashStopped(const DeviceLabel& device, bool begun);
void LogReset(const DeviceLabel& device, std::uint16_t status);
// A flash written whose client asked for no reset before the simulator stopped: the device holds
// the block and runs its old code until it is reset.
void LogStoppedWithoutReset(const DeviceLabel& device, const std::string& client);
// A flash with no lock holding off the machine's shutdown, and `missing`, why: one being written
// so (`written`, on a bus without the login manager) is told each time, as a written flash's
// outcome is; one refused for it is bounded as every refusal of its device is.
void LogNoShutdownLock(const DeviceLabel& device, const std::string& missing, bool written);

}  // namespace vorlane_sim
