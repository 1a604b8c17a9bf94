// Replacing a file atomically and durably: the new content is written and synced under a
// temporary name in the same folder, renamed over the file, and the folder is synced, so that
// after a crash the file holds either its old or its whole new content, and the new one once
// Commit() has returned.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

namespace filebytes {

// A step of writing a file that failed: what() reads "PATH: DOING: REASON".
class FileWriteError : public std::runtime_error {
 public:
  FileWriteError(std::filesystem::path path, const char* doing, int error);

  const std::filesystem::path& path() const { return path_; }
  // The errno value of the failed call.
  int error() const { return error_; }

 private:
  std::filesystem::path path_;
  int error_;
};

// The steps of staging and committing a file, in their order.
enum class WriteStep {
  RemoveLeftover,  // a temporary of a fixed name left by an earlier writer
  Create,
  Write,
  SyncFile,
  Rename,
  SyncFolder,
};

// Called just before each step is taken, in every thread; none when null. A test that ends the
// process at each step in turn shows what a power cut there leaves.
using WriteStepWatcher = void (*)(WriteStep step, const std::filesystem::path& file);
void WatchWriteSteps(WriteStepWatcher watcher);

// New content for `path`, written and synced under a temporary name when constructed; every
// way writing can fail shows then, so a command stages all its outputs before it commits the
// first. A staged file dropped without Commit() leaves no trace. The file takes `mode` less
// the process's umask, as a file created by open() would.
class StagedFile {
 public:
  // The temporary is a new file of a unique name, ".NAME.XXXXXX" beside `path`.
  StagedFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
             mode_t mode = 0666);
  // The temporary is `temporary`, for a writer that is the only one of its folder and wants its
  // leftovers found by name. Whatever is found at that name is removed first, never followed
  // or opened: a file of any kind, or an empty folder; a folder that is not empty is refused.
  // The temporary is then created new, so that a link or a pipe put there meanwhile fails it.
  StagedFile(const std::filesystem::path& path, std::filesystem::path temporary,
             std::span<const std::uint8_t> bytes, mode_t mode = 0666);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Renames the temporary over `path` and syncs the folder. Throws FileWriteError naming `path`
  // when the rename fails (the temporary is then removed) or the folder's name of `path`
  // cannot be synced (`path` then already holds the new content).
  void Commit();

 private:
  void Fill(int fd, std::span<const std::uint8_t> bytes);

  std::filesystem::path path_;
  std::filesystem::path temporary_;
};

// Stages and commits at once.
void ReplaceFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                        mode_t mode = 0666);

}  // namespace filebytes
