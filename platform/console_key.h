// The console's own keyboard, apart from standard input. Tests link their own keyboard.
#pragma once

// What ReadConsoleKey answers when no key can ever come: no terminal, or its input closed.
inline constexpr int kNoConsoleKey = -1;

// Waits for one key press on the terminal and returns its character code, without echo, line
// editing or signal keys (the interrupt key arrives as 3). Keys typed before the call are read
// first. The terminal's settings are as before when it returns.
int ReadConsoleKey();
