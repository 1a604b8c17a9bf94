// The code block this benchmark executable carries, as the tool carries its own.
#pragma once

#include <cstdint>
#include <span>

// The zlib stream, read in place from the executable's resources.
std::span<const std::uint8_t> CarriedStream();

// The inflated block, loaded once; the checksum table is built on the way.
std::span<std::uint8_t> CarriedBlock();
