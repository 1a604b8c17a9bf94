// How many lines of one kind the simulator's log takes, bounded as system daemons bound theirs:
// a burst of lines in an interval, then none of that kind until the interval is over, and then
// one line telling how many were left out. A client can make the simulator log often, but never
// fill a disk with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vorlane_sim {

struct SuppressedLines {
  std::string kind;
  std::uint64_t count;
};

class LogRateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  LogRateLimit(Clock::duration interval, std::uint64_t burst);

  // Whether a line of `kind` at `now` is written. An interval of a kind begins with its first
  // line after the last interval ended. `now` never goes back.
  bool Admit(const std::string& kind, Clock::time_point now);
  // Each kind whose interval had ended by `now` with lines left out, and how many; each count is
  // told once. Taken before each Admit, so that a count comes before the lines that follow it;
  // with Clock::time_point::max(), every count not yet told.
  std::vector<SuppressedLines> TakeSuppressed(Clock::time_point now);

 private:
  struct Interval {
    Clock::time_point start;
    std::uint64_t admitted = 0;
    std::uint64_t suppressed = 0;
  };

  bool HasEnded(const Interval& interval, Clock::time_point now) const;

  Clock::duration length_;
  std::uint64_t burst_;
  std::map<std::string, Interval> kinds_;
};

}  // namespace vorlane_sim
