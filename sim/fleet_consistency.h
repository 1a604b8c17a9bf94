// What no server could present, though each value on its own fits the fleet format.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "sim/fleet.h"

namespace vorlane_sim {

// Two devices with one serial number, unless the later one asks for it, or one locator. `entries`
// are the devices as the file gives them, for the path of the field at fault.
void CheckDevicesDiffer(const std::vector<FleetDevice>& devices, const nlohmann::json& entries);

// One identity (group, id) with two names: GetIdentityName has one answer for it, whatever the
// domain.
void CheckIdentityNamesAgree(const std::vector<IdentityList>& lists);

}  // namespace vorlane_sim
