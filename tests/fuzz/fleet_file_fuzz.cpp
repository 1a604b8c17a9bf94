// Arbitrary fleet files through the simulator's parser and its checks. A file that cannot be
// used must be refused with a FleetError naming the field at fault; anything else that escapes
// is a finding. Key files are looked for beside the demo fleet.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/fleet.h"

using namespace vorlane_sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    ParseFleet({reinterpret_cast<const char*>(data), size}, QUORVIK_FLEET_FOLDER);
  } catch (const FleetError&) {
    // Refused, as it should be.
  }
  return 0;
}
