// The fleet format's JSON Schema as text; the build generates its definition from
// docs/vorlane-sim-fleet.schema.json.
#pragma once

namespace vorlane_sim {

extern const char kFleetSchemaText[];

}  // namespace vorlane_sim
