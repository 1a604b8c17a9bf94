#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool OpenClosedStandardStreams() {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free descriptor: this one, since those below it are open by now.
    const int nothing = open("/dev/null", O_RDWR);
    if (nothing != stream) {
      if (nothing >= 0) {
        close(nothing);
      }
      return false;
    }
  }
  return true;
}
