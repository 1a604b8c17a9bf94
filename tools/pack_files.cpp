#include "tools/pack_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "filebytes/file_descriptor.h"

namespace quorvik::pack {

namespace {

PackError FileError(const std::filesystem::path& path, const std::string& what) {
  return PackError(path.string() + ": " + what);
}

// Reads errno, so it must run before another call can change it.
PackError SystemError(const std::filesystem::path& path, const char* doing) {
  return FileError(path, std::string(doing) + ": " + std::strerror(errno));
}

PackError TooLarge(const std::filesystem::path& path, std::uint64_t size, const ReadLimit& limit) {
  return FileError(path, std::to_string(size) + " bytes; " + limit.reason);
}

const char* KindOf(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFIFO:
      return "a FIFO";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFSOCK:
      return "a socket";
    default:
      return "a file of another kind";
  }
}

// Which file a path names: its device and inode when it exists (a hard link shares them), and
// its absolute path with every symbolic link resolved, for a file that does not exist yet.
struct FileIdentity {
  std::optional<std::pair<dev_t, ino_t>> inode;
  std::filesystem::path resolved;

  bool operator==(const FileIdentity& other) const {
    // The first test keeps two missing files, both without an inode, from counting as equal; they
    // match by resolved path alone.
    return (inode && inode == other.inode) || resolved == other.resolved;
  }
};

FileIdentity IdentityOf(const std::filesystem::path& path) {
  FileIdentity identity;
  struct stat status {};
  // stat follows symbolic links, so a link gets the identity of its target.
  if (stat(path.c_str(), &status) == 0) {
    identity.inode = std::pair(status.st_dev, status.st_ino);
  }
  std::error_code error;
  // weakly_canonical accepts a path whose last parts do not exist, as a new output's may not.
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

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, const ReadLimit& limit) {
  // Opening a FIFO would wait for a writer; a plain file reads the same without blocking.
  filebytes::FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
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
  if (!S_ISREG(status.st_mode)) {
    throw FileError(path, std::string("is ") + KindOf(status.st_mode) + ", not a regular file");
  }
  if (static_cast<std::uint64_t>(status.st_size) > limit.largest) {
    throw TooLarge(path, static_cast<std::uint64_t>(status.st_size), limit);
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
    // A file that grows while it is read.
    if (bytes.size() + static_cast<std::uint64_t>(got) > limit.largest) {
      throw TooLarge(path, bytes.size() + static_cast<std::uint64_t>(got), limit);
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

const std::filesystem::path& OutputFile(const std::filesystem::path& path) {
  std::error_code error;
  // With the error_code overload a path that does not exist gives false instead of throwing.
  if (std::filesystem::is_directory(path, error)) {
    throw FileError(path, "is a folder, not a file");
  }
  return path;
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
    // Looking only at earlier outputs compares each pair once and never an output with itself.
    for (std::size_t j = 0; j < i; ++j) {
      if (IdentityOf(outputs[j].path) == output) {
        throw SharedFile(outputs[i], outputs[j]);
      }
    }
  }
}

}  // namespace quorvik::pack
