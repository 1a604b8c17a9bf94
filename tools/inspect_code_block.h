#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quorvik::pack {

// Prints what a zlib stream, a raw code block or a built quorvik (the stream it carries) holds
// and every check the tool makes of it. Returns true only when the tool would accept it.
bool InspectCodeBlockFile(const std::filesystem::path& path);

// The same for the bytes of a stream or a raw block, without naming a file.
bool InspectCodeBlock(std::vector<std::uint8_t> bytes);

}  // namespace quorvik::pack
