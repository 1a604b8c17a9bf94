/*
 * Carries bytes between processes in memory files whose contents can no longer change. The sending
 * side fills a file and then seals it; the receiving side checks the seals before relying on the
 * size, then copies the bytes out or maps them read-only. Descriptors passed in stay open and
 * remain the caller's to close.
 */
#include "platform/dbus/sealed_memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "filebytes/write_all.h"

namespace bus_transport {

namespace {

constexpr int kContentSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;

}  // namespace

int MakeSealedMemoryFile(const void* data, std::size_t size) {
  const int fd = memfd_create("quorvik-payload", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    return -1;
  }
  // Sealing follows the writing, which F_SEAL_WRITE would refuse; F_SEAL_SEAL then freezes the set
  // of seals.
  if (!filebytes::WriteAll(fd, data, size) ||
      fcntl(fd, F_ADD_SEALS, kContentSeals | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool IsSealedMemoryFile(int fd) {
  const int seals = fcntl(fd, F_GET_SEALS);
  // A failed query gives -1, which has every bit set and would pass the mask, so the sign is
  // tested first.
  return seals >= 0 && (seals & kContentSeals) == kContentSeals;
}

bool MemoryFileSize(int fd, std::size_t* size) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  *size = static_cast<std::size_t>(status.st_size);
  return true;
}

bool ReadMemoryFile(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    // The explicit offset leaves the file position alone, which duplicates of the descriptor
    // share.
    const ssize_t got = pread(fd, bytes + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

std::shared_ptr<const SealedMemoryFileView> SealedMemoryFileView::Map(int fd) {
  std::size_t size = 0;
  if (!IsSealedMemoryFile(fd) || !MemoryFileSize(fd, &size)) {
    return nullptr;
  }
  // mmap refuses a length of zero, so an empty file gets a view without a mapping.
  if (size == 0) {
    return std::make_shared<const SealedMemoryFileView>(nullptr, 0);
  }
  void* mapping = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) {
    return nullptr;
  }
  return std::make_shared<const SealedMemoryFileView>(mapping, size);
}

SealedMemoryFileView::~SealedMemoryFileView() {
  if (mapping_ != nullptr) {
    munmap(mapping_, size_);
  }
}

}  // namespace bus_transport
