// The bound on each kind of log line, on a clock the test sets: a burst per interval, the rest
// counted and told once, each kind on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/log_rate_limit.h"

using namespace vorlane_sim;

namespace {

using Clock = LogRateLimit::Clock;
using std::chrono::milliseconds;

struct Line {
  int atMilliseconds;
  const char* kind;
};

// What a log bounded to 3 lines of a kind in 5 s writes for `lines`, and at its end: each line's
// kind, and each count of lines left out as "N KIND".
std::vector<std::string> Written(const std::vector<Line>& lines) {
  LogRateLimit limit(std::chrono::seconds(5), 3);
  std::vector<std::string> written;
  const auto tell = [&written, &limit](Clock::time_point now) {
    for (const SuppressedLines& suppressed : limit.TakeSuppressed(now)) {
      written.push_back(std::to_string(suppressed.count) + " " + suppressed.kind);
    }
  };
  for (const Line& line : lines) {
    const Clock::time_point now = Clock::time_point() + milliseconds(line.atMilliseconds);
    tell(now);
    if (limit.Admit(line.kind, now)) {
      written.push_back(line.kind);
    }
  }
  tell(Clock::time_point::max());
  return written;
}

TEST(LogRateLimit, LetsABurstThroughAndTellsHowManyItLeftOut) {
  const struct {
    const char* what;
    std::vector<Line> lines;
    std::vector<std::string> written;
  } cases[] = {
      {"the rest of an interval is counted, and told before the next interval's first line",
       {{0, "a"}, {1000, "a"}, {2000, "a"}, {3000, "a"}, {4999, "a"}, {5000, "a"}},
       {"a", "a", "a", "2 a", "a"}},
      {"a count not told by the end of the log is told then",
       {{0, "a"}, {0, "a"}, {0, "a"}, {0, "a"}},
       {"a", "a", "a", "1 a"}},
      {"each kind has its own burst",
       {{0, "a"}, {0, "a"}, {0, "a"}, {0, "a"}, {1, "b"}, {2, "b"}},
       {"a", "a", "a", "b", "b", "1 a"}},
      {"a kind gone quiet has its count told with another kind's line",
       {{0, "a"}, {0, "a"}, {0, "a"}, {0, "a"}, {0, "a"}, {6000, "b"}},
       {"a", "a", "a", "2 a", "b"}},
      {"an interval begins with the first line after the last interval ended",
       {{0, "a"},
        {0, "a"},
        {0, "a"},
        {6000, "a"},
        {6000, "a"},
        {6000, "a"},
        {10999, "a"},
        {11000, "a"}},
       {"a", "a", "a", "a", "a", "a", "1 a", "a"}},
  };
  for (const auto& sequence : cases) {
    EXPECT_EQ(Written(sequence.lines), sequence.written) << sequence.what;
  }
}

}  // namespace
