#include "platform/console_key.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The terminal stays open for the life of the process once a key has been asked for.
int TerminalInput() {
  static const int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  return terminal;
}

// Single keys, no echo, no signal keys. TCSANOW, never a flushing variant: keys typed before
// the wait must still be read.
termios KeyByKey(termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

}  // namespace

int ReadConsoleKey() {
  const int terminal = TerminalInput();
  termios previous{};
  if (terminal < 0 || tcgetattr(terminal, &previous) != 0) {
    return kNoConsoleKey;
  }
  const termios keyByKey = KeyByKey(previous);
  if (tcsetattr(terminal, TCSANOW, &keyByKey) != 0) {
    return kNoConsoleKey;
  }
  unsigned char key = 0;
  ssize_t got = 0;
  do {
    got = read(terminal, &key, 1);
  } while (got < 0 && errno == EINTR);
  tcsetattr(terminal, TCSANOW, &previous);
  return got == 1 ? key : kNoConsoleKey;
}
