/*
 * Checks a parsed fleet for clashes between entries: devices sharing a serial number or locator,
 * and identities given two names. Each check walks its list once, remembering in a map who first
 * used a value, and throws a FleetError at the first clash, naming the later entry's path and then
 * the earlier one's.
 */
#include "sim/fleet_consistency.h"

#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "sim/device_record.h"
#include "sim/json_path.h"

namespace vorlane_sim {

namespace {

using nlohmann::json;

std::string DevicePath(std::size_t index) {
  return JsonElement("$.devices", index);
}

// A device given by its record has no field of its own for the value.
std::string FieldPath(const json& entries, std::size_t index, const char* field) {
  return JsonChild(DevicePath(index), entries.at(index).contains("record") ? "record" : field);
}

// The text serves both as map key and in the message. The separators keep different locators
// apart: 1, 23 and 12, 3 would otherwise read the same.
std::string LocatorText(const DeviceRecordBytes& record) {
  return "[" + std::to_string(ReadU32(record.data(), wire::record_offset::kLocatorA)) + ", " +
         std::to_string(ReadU32(record.data(), wire::record_offset::kLocatorB)) + ", " +
         std::to_string(ReadU16(record.data(), wire::record_offset::kLocatorC)) + "]";
}

}  // namespace

// `entries` must list the devices in the same order as `devices`, since one index is used for
// both.
void CheckDevicesDiffer(const std::vector<FleetDevice>& devices, const json& entries) {
  std::map<std::int32_t, std::size_t> serials;
  std::map<std::string, std::size_t> locators;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const DeviceRecordBytes& record = devices[i].record;
    // emplace leaves an existing entry alone, so the holder stays the first device with that
    // serial number. If devices 0, 2 and 4 share one, the messages for 2 and 4 both point to 0.
    const auto [serialHolder, newSerial] = serials.emplace(SerialNumberOf(record), i);
    if (!newSerial && !devices[i].duplicateSerialNumber) {
      throw FleetError(FieldPath(entries, i, "serialNumber") + ": serial number " +
                       std::to_string(SerialNumberOf(record)) + " is also that of " +
                       DevicePath(serialHolder->second) +
                       " (\"duplicateSerialNumber\": true lists it twice on purpose)");
    }
    // The flag belongs on the later device of a pair; on the first one listed it is refused, even
    // if a second follows.
    if (newSerial && devices[i].duplicateSerialNumber) {
      throw FleetError(JsonChild(DevicePath(i), "duplicateSerialNumber") +
                       ": no device listed before has serial number " +
                       std::to_string(SerialNumberOf(record)));
    }
    // Locators have no such exemption: a device that repeats a serial number on purpose still
    // needs a locator of its own.
    const auto [locatorHolder, newLocator] = locators.emplace(LocatorText(record), i);
    if (!newLocator) {
      throw FleetError(FieldPath(entries, i, "locator") + ": locator " + LocatorText(record) +
                       " is also that of " + DevicePath(locatorHolder->second));
    }
  }
}

void CheckIdentityNamesAgree(const std::vector<IdentityList>& lists) {
  // Maps group and id to the name first seen and the path where it stood. It spans all lists, so a
  // clash between two domains is found as well.
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::pair<std::string, std::string>> named;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const std::string listPath = JsonChild(JsonElement("$.identities", i), "list");
    for (std::size_t j = 0; j < lists[i].identities.size(); ++j) {
      const FleetIdentity& identity = lists[i].identities[j];
      const std::string path = JsonElement(listPath, j);
      const auto [earlier, isNew] =
          named.emplace(std::pair(identity.group, identity.id), std::pair(identity.name, path));
      // Repeating an identity under the same name is fine, and a differing level is not looked at.
      if (!isNew && earlier->second.first != identity.name) {
        throw FleetError(JsonChild(path, "name") + ": group " + std::to_string(identity.group) +
                         ", id " + std::to_string(identity.id) + " is named " +
                         json(earlier->second.first).dump() + " at " + earlier->second.second);
      }
    }
  }
}

}  // namespace vorlane_sim
