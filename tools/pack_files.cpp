#include "tools/pack_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/file_descriptor.h"

namespace {

PackError FileError(const std::filesystem::path& path, const std::string& what) {
  return PackError(path.string() + ": " + what);
}

PackError SystemError(const std::filesystem::path& path, const char* doing) {
  return FileError(path, std::string(doing) + ": " + std::strerror(errno));
}

PackError TooLarge(const std::filesystem::path& path, std::uint64_t largest) {
  return FileError(path, "larger than " + std::to_string(largest) + " bytes");
}

void WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      throw SystemError(path, "cannot write");
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
}

mode_t CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Which file a path names: its device and inode when it exists (a hard link shares them), and
// its absolute path with every symbolic link resolved, for a file that does not exist yet.
struct FileIdentity {
  std::optional<std::pair<dev_t, ino_t>> inode;
  std::filesystem::path resolved;

  bool operator==(const FileIdentity& other) const {
    return (inode && inode == other.inode) || resolved == other.resolved;
  }
};

FileIdentity IdentityOf(const std::filesystem::path& path) {
  FileIdentity identity;
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    identity.inode = std::pair(status.st_dev, status.st_ino);
  }
  std::error_code error;
  identity.resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
  if (error) {
    identity.resolved = std::filesystem::absolute(path).lexically_normal();
  }
  return identity;
}

PackError SharedFile(const NamedFile& output, const NamedFile& other) {
  return PackError(output.option + " " + output.path.string() + " is the same file as " +
                   other.option + " " + other.path.string() + "; nothing was written");
}

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::uint64_t largest) {
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    throw SystemError(path, "cannot open");
  }
  struct stat status {};
  if (fstat(file.get(), &status) != 0) {
    throw SystemError(path, "cannot read");
  }
  if (S_ISDIR(status.st_mode)) {
    throw FileError(path, "is a folder, not a file");
  }
  if (S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) > largest) {
    throw TooLarge(path, largest);
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t got = read(file.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      throw SystemError(path, "cannot read");
    }
    if (got == 0) {
      return bytes;
    }
    if (bytes.size() + static_cast<std::uint64_t>(got) > largest) {
      throw TooLarge(path, largest);
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

StagedFile::StagedFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
    : path_(path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    throw FileError(path, "is a folder, not a file");
  }
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  temporary_ = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  FileDescriptor file(mkstemp(temporary_.data()));
  if (file.get() < 0) {
    temporary_.clear();
    throw SystemError(path, "cannot create");
  }
  try {
    WriteAll(file.get(), bytes, path);
    if (fchmod(file.get(), CreationMode()) != 0 || fsync(file.get()) != 0 ||
        close(file.release()) != 0) {
      throw SystemError(path, "cannot write");
    }
  } catch (...) {
    // A constructor that throws runs no destructor.
    unlink(temporary_.c_str());
    throw;
  }
}

StagedFile::~StagedFile() {
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
  }
}

void StagedFile::Commit() {
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    throw SystemError(path_, "cannot replace");
  }
  temporary_.clear();
}

void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  StagedFile(path, bytes).Commit();
}

void RefuseSharedFiles(const std::vector<NamedFile>& inputs,
                       const std::vector<NamedFile>& outputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const FileIdentity output = IdentityOf(outputs[i].path);
    for (const NamedFile& input : inputs) {
      if (IdentityOf(input.path) == output) {
        throw SharedFile(outputs[i], input);
      }
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (IdentityOf(outputs[j].path) == output) {
        throw SharedFile(outputs[i], outputs[j]);
      }
    }
  }
}
