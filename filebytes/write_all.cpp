/*
 * Hands the kernel whatever is left, again and again, moving the pointer on by the count each
 * write took until nothing remains.
 */
#include "filebytes/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace filebytes {

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      return false;
    }
    // Without this stop a zero count would loop forever.
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace filebytes
