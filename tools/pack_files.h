#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvik::pack {

// What makes the packer refuse its input; the message is one line, naming the file or option.
struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole file; refused when it holds more than `largest` bytes.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::uint64_t largest);

// `path`, which an output may replace: refused when it names a folder. The output is then
// staged and committed as a filebytes::StagedFile, which names its path in every failure.
const std::filesystem::path& OutputFile(const std::filesystem::path& path);

// A file a command reads or writes, and the option that names it.
struct NamedFile {
  std::string option;
  std::filesystem::path path;
};

// Refuses an output that is one of the inputs or another output: the same file however it is
// named (a relative path, a symbolic link to it or a folder above it, a hard link).
void RefuseSharedFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);

}  // namespace quorvik::pack
