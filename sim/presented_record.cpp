/*
 * Copies the fleet's record and overwrites the code level and version in the copy as the device's
 * state asks. The fleet's record stays as it was, and a state that is neither None nor Flashed
 * leaves the copy unchanged.
 */
#include "sim/presented_record.h"

#include <algorithm>

#include "sim/device_record.h"
#include "wire/device_record_layout.h"

namespace vorlane_sim {

DeviceRecordBytes PresentedRecord(const FleetDevice& device, const DeviceState& state) {
  DeviceRecordBytes record = device.record;
  std::uint8_t* bytes = record.data();
  const auto showCode = [bytes](const wire::ReleaseNumber& release) {
    WriteU16(bytes, wire::record_offset::kCodeVersionMajor, release.major);
    WriteU16(bytes, wire::record_offset::kCodeVersionMinor, release.minor);
    WriteU16(bytes, wire::record_offset::kCodeVersionPatch, release.patch);
  };
  if (state.code == DeviceState::Code::None) {
    WriteU16(bytes, wire::record_offset::kInfoLevel, wire::kReadyForCodeLevel);
    showCode({});
  } else if (state.code == DeviceState::Code::Flashed) {
    const std::uint16_t level = ReadU16(bytes, wire::record_offset::kInfoLevel);
    // The level is only ever raised: a record already above kRunningCodeLevel keeps its own.
    WriteU16(bytes, wire::record_offset::kInfoLevel, std::max(level, wire::kRunningCodeLevel));
    showCode(state.running);
  }
  return record;
}

}  // namespace vorlane_sim
