/*
 * Turns a negative descriptor into a bus error, and otherwise gives the descriptor to a UnixFd
 * that owns and closes it.
 */
#include "sim/memory_file.h"

#include "platform/dbus/sealed_memory_file.h"

namespace vorlane_sim {

sdbus::UnixFd SealedFile(const std::vector<std::uint8_t>& bytes) {
  const int fd = bus_transport::MakeSealedMemoryFile(bytes.data(), bytes.size());
  if (fd < 0) {
    throw sdbus::Error("org.freedesktop.DBus.Error.NoMemory", "no memory file");
  }
  return sdbus::UnixFd(fd, sdbus::adopt_fd);
}

}  // namespace vorlane_sim
