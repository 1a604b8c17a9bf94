// Every array of bytes the simulator sends travels as a sealed memory file.
#pragma once

#include <cstdint>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

namespace vorlane_sim {

// A sealed memory file holding `bytes`; throws the bus error NoMemory when none can be made.
sdbus::UnixFd SealedFile(const std::vector<std::uint8_t>& bytes);

}  // namespace vorlane_sim
