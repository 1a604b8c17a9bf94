#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// What makes the packer refuse its input; the message is one line, naming the file or option.
struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole file; refused when it holds more than `largest` bytes.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::uint64_t largest);

// New content for `path`, written and synced under a temporary name in the same folder.
// Commit() renames it over `path`, so `path` is either as before or the whole new content; a
// file dropped without Commit() leaves no trace. Every way writing can fail shows while
// staging, so a command stages all its outputs before it commits the first.
class StagedFile {
 public:
  StagedFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  void Commit();

 private:
  std::filesystem::path path_;
  std::string temporary_;
};

void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A file a command reads or writes, and the option that names it.
struct NamedFile {
  std::string option;
  std::filesystem::path path;
};

// Refuses an output that is one of the inputs or another output: the same file however it is
// named (a relative path, a symbolic link to it or a folder above it, a hard link).
void RefuseSharedFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);
