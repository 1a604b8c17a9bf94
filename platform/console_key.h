// The console's own keyboard, apart from standard input: the terminal of the process, whatever
// standard input is. Tests link their own keyboard.
#pragma once

// What ReadConsoleKey answers when no key can ever come: no terminal, or its input closed.
inline constexpr int kNoConsoleKey = -1;

// From now until the process ends, keys typed at the terminal are neither echoed nor taken by
// line editing: they wait, as typed, for ReadConsoleKey. The signal keys keep their effect. The
// terminal's settings are put back when the process ends, through ReleaseConsoleKeys or through
// a signal whose default action ends it, and while a stop signal holds it. Does nothing without
// a terminal, or when called again.
void HoldConsoleKeys();

// Puts the terminal's settings back as they were before HoldConsoleKeys; for the end of the
// process.
void ReleaseConsoleKeys();

// Waits for one key press on the terminal and returns its character code, without echo, line
// editing or signal keys (the interrupt key arrives as 3). Keys typed before the call are read
// first. Holds the keys (HoldConsoleKeys) if nothing has yet.
int ReadConsoleKey();
