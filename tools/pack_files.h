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

// The most a command reads of a file, and why, which ends the line that refuses a longer one.
struct ReadLimit {
  std::uint64_t largest;
  std::string reason;
};

// The whole of a regular file. Anything else is refused before it is read, since a FIFO waits
// for a writer and a device may never end; so is a file over the limit, by its size.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, const ReadLimit& limit);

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
