#pragma once

#include <cstdint>

namespace quorvik::image {

// The carried stream is refused when it is shorter than this.
inline constexpr std::uint32_t kSmallestCodeResource = 1024;

// The inflated code block: a writable buffer of exactly `length` bytes that lives until the
// process ends.
struct CodeImage {
  std::uint8_t* buffer;
  std::uint32_t length;
};

// Finds, checks and inflates the code block the tool carries. Ends the run on any failure.
CodeImage LoadCodeImage();

}  // namespace quorvik::image
