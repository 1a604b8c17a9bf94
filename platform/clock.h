// Time as the tool reads it. Tests link their own clock in place of the system's.
#pragma once

#include <cstdint>

#include "platform/com.h"

struct LARGE_INTEGER {
  std::int64_t QuadPart;
};

// Counts per second of the performance counter; returns 0 when there is no such counter.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// The current count of a monotonic counter.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
// The calendar time in whole seconds since 1970-01-01 00:00:00 UTC.
std::int64_t CalendarTimeNow();
