#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvik::pack {

// The body of a block with exactly the carried block's length, 1,653,248 bytes.
inline constexpr std::size_t kSampleBodySize = 1'653'248 - 92 - 4;

// A made-up firmware body of `size` bytes, the same on every call: machine code of many small
// functions, then constant tables and texts. It compresses about as well as real firmware,
// so packing and inflating it costs what a real release costs.
std::vector<std::uint8_t> SampleFirmwareBody(std::size_t size);

}  // namespace quorvik::pack
