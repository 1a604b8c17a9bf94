// Reading a fleet file's text as JSON.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace vorlane_sim {

// The JSON value of `text`. A text that is not JSON is refused with a FleetError that says
// where reading stopped, as an editor counts: line and column, from 1.
nlohmann::json ParseFleetText(std::string_view text);

}  // namespace vorlane_sim
