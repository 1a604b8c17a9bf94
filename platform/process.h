// The end of the process. Tests link their own end, which lets the test go on.
#pragma once

#include "platform/com.h"

// Writes out what standard output holds, puts the terminal back (ReleaseConsoleKeys) and ends
// the process with `exitCode`.
[[noreturn]] void ExitProcess(UINT exitCode);
