/*
 * Reads the monotonic clock as a single nanosecond count and the calendar clock in seconds.
 */
#include "platform/clock.h"

#include <ctime>

namespace {
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = kNanosecondsPerSecond;
  return 1;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 2 s and 5 ns become 2000000005.
  count->QuadPart = std::int64_t{now.tv_sec} * kNanosecondsPerSecond + now.tv_nsec;
  return 1;
}

std::int64_t CalendarTimeNow() {
  return static_cast<std::int64_t>(std::time(nullptr));
}
