#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/code_block_layout.h"
#include "wire/release_number.h"

namespace quorvik::pack {

struct BootCodeNumber {
  std::uint16_t branch;
  std::uint16_t version;
};

// "MAJOR.MINOR.PATCH" and "BRANCH.VERSION", each number 0 to 65535 in decimal; anything else
// is refused with a message naming `option`.
wire::ReleaseNumber ParseReleaseNumber(const std::string& text, const std::string& option);
BootCodeNumber ParseBootCodeNumber(const std::string& text, const std::string& option);

// The longest body whose block, padded and with its checksum word, a programming server takes.
inline constexpr std::uint64_t kLargestBody =
    wire::kLargestCodeBlock - sizeof(wire::CodeBlockHeader) - 4;
static_assert(wire::kLargestCodeBlock % 4 == 0, "the largest body is no whole number of words");

// The header, the body, zeros up to a multiple of 4 and the checksum word.
std::vector<std::uint8_t> PackCodeBlock(std::span<const std::uint8_t> body,
                                        wire::ReleaseNumber release, BootCodeNumber minBoot);

struct BuildRequest {
  std::filesystem::path body;
  std::string release;
  std::string minBoot;
  std::filesystem::path out;
  std::optional<std::filesystem::path> blockOut;
};

// Packs the body and writes the stream (and the block when asked); refuses a stream the tool
// would not load.
void BuildCodeBlockStream(const BuildRequest& request);

}  // namespace quorvik::pack
