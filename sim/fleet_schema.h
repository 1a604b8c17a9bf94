// The structure of a fleet file, checked against the fleet format's JSON Schema
// (docs/vorlane-sim-fleet.schema.json, carried in the simulator).
#pragma once

#include <nlohmann/json.hpp>

namespace vorlane_sim {

// Throws FleetError naming the JSON path of a value that does not fit the schema and the
// schema's own words for what is expected there.
void CheckFleetStructure(const nlohmann::json& fleet);

}  // namespace vorlane_sim
