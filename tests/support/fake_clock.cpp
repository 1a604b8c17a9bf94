#include "platform/clock.h"
#include "tests/support/fakes.h"

namespace {
std::int64_t calendarTime = 1'780'000'000;
std::int64_t frequency = 1'000'000;
std::int64_t counter = 0;
std::int64_t step = 250'000;
}  // namespace

void SetFakeCalendarTime(std::int64_t secondsSince1970) {
  calendarTime = secondsSince1970;
}

void SetFakePerformanceCounter(std::int64_t newFrequency, std::int64_t counterStep) {
  frequency = newFrequency;
  step = counterStep;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* value) {
  value->QuadPart = frequency;
  return frequency != 0;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* value) {
  counter += step;
  value->QuadPart = counter;
  return 1;
}

std::int64_t CalendarTimeNow() {
  return calendarTime;
}
