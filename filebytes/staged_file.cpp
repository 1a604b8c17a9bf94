#include "filebytes/staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

#include "filebytes/file_descriptor.h"
#include "filebytes/write_all.h"

namespace filebytes {

namespace {

// A new file of a unique name made from `pattern`, whose last six characters are replaced,
// created with `mode` for the kernel to take the umask from: mkstemp makes its files 0600, and
// changing that afterwards needs the umask, which a process reads only by setting it, for every
// thread at once.
int CreateUnique(std::string& pattern, mode_t mode) {
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kAttempts = 100;
  std::random_device random;
  std::uniform_int_distribution<std::size_t> letter(0, kLetters.size() - 1);
  const auto unique = pattern.end() - 6;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::generate(unique, pattern.end(), [&] { return kLetters[letter(random)]; });
    const int fd = open(pattern.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

std::atomic<WriteStepWatcher> stepWatcher{nullptr};

void Step(WriteStep step, const std::filesystem::path& file) {
  if (const WriteStepWatcher watcher = stepWatcher.load()) {
    watcher(step, file);
  }
}

// A folder is removed only when empty: what is in one is not ours to throw away.
void RemoveLeftover(const std::filesystem::path& temporary) {
  Step(WriteStep::RemoveLeftover, temporary);
  if (unlink(temporary.c_str()) == 0 || errno == ENOENT) {
    return;
  }
  // unlink refuses a folder with one of these two errors; rmdir then takes it only if empty.
  if ((errno == EISDIR || errno == EPERM) && rmdir(temporary.c_str()) == 0) {
    return;
  }
  const int error = errno;
  throw FileWriteError(temporary,
                       error == ENOTEMPTY || error == EEXIST
                           ? "a folder is in the way and must be removed"
                           : "cannot remove what is in the way",
                       error);
}

// A bare file name has no parent path, and an empty path cannot be opened, so "." stands in.
std::filesystem::path FolderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

void WatchWriteSteps(WriteStepWatcher watcher) {
  stepWatcher.store(watcher);
}

FileWriteError::FileWriteError(std::filesystem::path path, const char* doing, int error)
    : std::runtime_error(path.string() + ": " + doing + ": " + std::strerror(error)),
      path_(std::move(path)),
      error_(error) {}

StagedFile::StagedFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                       mode_t mode)
    : path_(path) {
  std::string pattern = (FolderOf(path) / ("." + path.filename().string() + ".XXXXXX")).string();
  Step(WriteStep::Create, path);
  FileDescriptor file(CreateUnique(pattern, mode));
  if (file.get() < 0) {
    throw FileWriteError(path, "cannot create", errno);
  }
  temporary_ = pattern;
  Fill(file.release(), bytes);
}

StagedFile::StagedFile(const std::filesystem::path& path, std::filesystem::path temporary,
                       std::span<const std::uint8_t> bytes, mode_t mode)
    : path_(path) {
  RemoveLeftover(temporary);
  Step(WriteStep::Create, temporary);
  FileDescriptor file(
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (file.get() < 0) {
    throw FileWriteError(temporary, "cannot create", errno);
  }
  temporary_ = std::move(temporary);
  Fill(file.release(), bytes);
}

// A constructor that throws runs no destructor: the temporary is removed here.
void StagedFile::Fill(int fd, std::span<const std::uint8_t> bytes) {
  FileDescriptor file(fd);
  Step(WriteStep::Write, temporary_);
  bool written = WriteAll(file.get(), bytes.data(), bytes.size());
  if (written) {
    Step(WriteStep::SyncFile, temporary_);
    written = fsync(file.get()) == 0 && close(file.release()) == 0;
  }
  if (!written) {
    const int error = errno;
    unlink(temporary_.c_str());
    throw FileWriteError(path_, "cannot write", error);
  }
}

StagedFile::~StagedFile() {
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
  }
}

void StagedFile::Commit() {
  Step(WriteStep::Rename, path_);
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    throw FileWriteError(path_, "cannot replace", errno);
  }
  // Cleared before the folder sync, so that a failure there leaves the destructor nothing to
  // unlink.
  temporary_.clear();
  Step(WriteStep::SyncFolder, path_);
  FileDescriptor folder(open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || fsync(folder.get()) != 0) {
    throw FileWriteError(FolderOf(path_), "cannot sync", errno);
  }
}

void ReplaceFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                        mode_t mode) {
  StagedFile(path, bytes, mode).Commit();
}

}  // namespace filebytes
