#include "tools/pack_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  FileDescriptor file(mkstemp(temporary.data()));
  if (file.get() < 0) {
    throw SystemError(path, "cannot create");
  }
  try {
    WriteAll(file.get(), bytes, path);
    if (fchmod(file.get(), CreationMode()) != 0 || fsync(file.get()) != 0 ||
        close(file.release()) != 0) {
      throw SystemError(path, "cannot write");
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
      throw SystemError(path, "cannot replace");
    }
  } catch (...) {
    unlink(temporary.c_str());
    throw;
  }
}
