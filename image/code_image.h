#pragma once

#include <cstdint>

// The inflated code block: a writable buffer of exactly `length` bytes that lives until the
// process ends.
struct CodeImage {
  std::uint8_t* buffer;
  std::uint32_t length;
};

// Finds, checks and inflates the code block the tool carries. Ends the run on any failure.
CodeImage LoadCodeImage();
