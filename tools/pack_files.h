#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <vector>

// What makes the packer refuse its input; the message is one line, naming the file or option.
struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole file; refused when it holds more than `largest` bytes.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::uint64_t largest);

// Writes through a temporary file in the same folder that is renamed over `path` only once it
// is complete, so `path` is either as before or the whole new content.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
