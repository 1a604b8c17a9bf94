#pragma once

#include <filesystem>

// Prints what a zlib stream or a raw code block holds and every check the tool makes of it.
// Returns true only when the tool would accept it.
bool InspectCodeBlockFile(const std::filesystem::path& path);
