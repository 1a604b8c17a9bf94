#include "platform/console_key.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

// Signals whose default action ends the process: each puts the terminal back first.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,
                                  SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM,
                                  SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};

// Written before the signal handlers that read them are installed; `original` is written again
// only by the stop handler, while the process goes on after a stop.
int terminal = -1;
termios original{};
volatile sig_atomic_t held = 0;

// The terminal stays open for the life of the process once a key has been asked for.
int TerminalInput() {
  static const int input = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  return input;
}

// TCSANOW, never a flushing variant: keys typed meanwhile must still be read.
bool Apply(const termios& settings) {
  return tcsetattr(terminal, TCSANOW, &settings) == 0;
}

// Keys wait unechoed and unedited for the key read; the signal keys keep their effect. The
// stop-output key goes too: taken by the terminal, it would hold the run's last lines back.
termios Held(termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

// Single keys, no echo, no signal keys: the interrupt key arrives as 3.
termios KeyByKey(termios settings) {
  settings = Held(settings);
  settings.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  return settings;
}

// The handler was reset to the default action on entry, and the signal stays blocked until
// the handler returns: raised again, it then ends the process as it would have.
void PutTerminalBackAndEnd(int signal) {
  const int savedErrno = errno;
  if (held) {
    Apply(original);
  }
  raise(signal);
  errno = savedErrno;
}

void Handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Stops with the terminal as the operator had it; once continued, takes up again the settings
// of the moment, and what the operator left the terminal with as the settings to restore.
void PutTerminalBackWhileStopped(int) {
  const int savedErrno = errno;
  termios ours{};
  const bool changed = held && tcgetattr(terminal, &ours) == 0 && Apply(original);
  Handle(SIGTSTP, SIG_DFL, 0);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  // Stopped here until continued.
  Handle(SIGTSTP, PutTerminalBackWhileStopped, 0);
  if (changed && tcgetattr(terminal, &original) == 0) {
    Apply(ours);
  }
  errno = savedErrno;
}

// Only where the default action stands: a signal ignored by whoever started the process stays
// ignored, and a handler someone else installed stays theirs.
void HandleInsteadOfDefault(int signal, void (*handler)(int), int flags) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    Handle(signal, handler, flags);
  }
}

void PutTerminalBackOnSignals() {
  for (const int signal : kEndingSignals) {
    HandleInsteadOfDefault(signal, PutTerminalBackAndEnd, SA_RESETHAND);
  }
  HandleInsteadOfDefault(SIGTSTP, PutTerminalBackWhileStopped, 0);
}

}  // namespace

void HoldConsoleKeys() {
  if (held) {
    return;
  }
  terminal = TerminalInput();
  // A job in the background gets none of the keys typed, and changing the terminal's settings
  // would have it stopped in the middle of its run: the settings are the foreground job's.
  if (terminal < 0 || tcgetpgrp(terminal) != getpgrp() || tcgetattr(terminal, &original) != 0) {
    return;
  }
  PutTerminalBackOnSignals();
  held = 1;
  if (!Apply(Held(original))) {
    held = 0;
  }
}

void ReleaseConsoleKeys() {
  if (held) {
    Apply(original);
    held = 0;
  }
}

int ReadConsoleKey() {
  HoldConsoleKeys();
  termios previous{};
  if (terminal < 0 || tcgetattr(terminal, &previous) != 0) {
    return kNoConsoleKey;
  }
  if (!Apply(KeyByKey(previous))) {
    return kNoConsoleKey;
  }
  unsigned char key = 0;
  ssize_t got = 0;
  do {
    got = read(terminal, &key, 1);
  } while (got < 0 && errno == EINTR);
  Apply(previous);
  return got == 1 ? key : kNoConsoleKey;
}
