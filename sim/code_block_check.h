// What a device checks of a code block before writing it, and what it reads from it.
#pragma once

#include <cstdint>
#include <span>

#include "sim/fleet.h"

namespace vorlane_sim {

// True when the block's last four bytes hold, most significant byte first, the CRC-32/BZIP2 of
// every byte before them.
bool IsBlockIntact(std::span<const std::uint8_t> block);

// A block holds its header; shorter ones cannot be code.
bool IsCodeBlockLength(std::size_t length);

// The release the block's header names.
wire::ReleaseNumber ReleaseOfBlock(std::span<const std::uint8_t> block);

}  // namespace vorlane_sim
