// Ending a piece of work at one step of writing a file, as a power cut there would: the work runs
// in a child process that ends just before the step, and what it left is then looked at.
#pragma once

#include <functional>

// The exit status of a child that was cut short.
inline constexpr int kCutShort = 77;

// Runs `work` in a child process that ends before its write step `cutAt` (counted from 0) is
// taken, or runs it whole when `cutAt` is -1. Returns kCutShort when it was cut, else the
// number of steps the work took, or -1 when the work failed a test or the child could not run.
int RunCutShort(int cutAt, const std::function<void()>& work);
