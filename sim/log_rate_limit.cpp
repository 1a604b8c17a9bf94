/*
 * Counts admitted and suppressed lines for each kind in an interval of its own. Admit starts and
 * fills the intervals, while TakeSuppressed only reports and clears counts.
 */
#include "sim/log_rate_limit.h"

namespace vorlane_sim {

LogRateLimit::LogRateLimit(Clock::duration interval, std::uint64_t burst)
    : length_(interval), burst_(burst) {}

bool LogRateLimit::HasEnded(const Interval& interval, Clock::time_point now) const {
  return now - interval.start >= length_;
}

bool LogRateLimit::Admit(const std::string& kind, Clock::time_point now) {
  const auto [found, isNew] = kinds_.try_emplace(kind, Interval{now});
  Interval& interval = found->second;
  if (!isNew && HasEnded(interval, now)) {
    // `suppressed` is kept: a count not yet taken carries over instead of being lost.
    interval.start = now;
    interval.admitted = 0;
  }
  if (interval.admitted < burst_) {
    ++interval.admitted;
    return true;
  }
  ++interval.suppressed;
  return false;
}

std::vector<SuppressedLines> LogRateLimit::TakeSuppressed(Clock::time_point now) {
  std::vector<SuppressedLines> taken;
  for (auto& [kind, interval] : kinds_) {
    // A kind still inside its interval keeps its count for a later call.
    if (interval.suppressed > 0 && HasEnded(interval, now)) {
      taken.push_back({kind, interval.suppressed});
      interval.suppressed = 0;
    }
  }
  return taken;
}

}  // namespace vorlane_sim
