#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// Prints what a zlib stream or a raw code block holds and every check the tool makes of it.
// Returns true only when the tool would accept it.
bool InspectCodeBlockFile(const std::filesystem::path& path);

// The same for the bytes such a file holds, without naming a file.
bool InspectCodeBlock(std::vector<std::uint8_t> bytes);
