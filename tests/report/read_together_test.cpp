#include "report/read_together.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quorvik::report {
namespace {

// A batch: its input and its place among that input's batches.
struct Batch {
  std::size_t input = 0;
  int place = 0;
};

constexpr int kBatches = 200;

// Gives the input's kBatches batches, counting each given.
void GiveAll(std::size_t input, const GiveBatch<Batch>& give, std::atomic<std::size_t>& given) {
  for (int place = 0; place < kBatches; ++place) {
    ASSERT_TRUE(give({input, place}));
    ++given;
  }
}

TEST(ReadTogether, TakesEveryBatchOnceEachRunInItsOrderAndHoldsNoMoreThanItsBound) {
  // (runs of inputs, batches waiting per reader)
  const std::pair<std::vector<InputRun>, std::size_t> cases[] = {
      {{{0, 10}, {10, 20}, {20, 30}, {30, 37}}, 1},
      {{{0, 1}, {1, 2}, {2, 3}}, 2},
      {{{0, 5}}, 1},
      {{}, 1},
      {{{0, 3}, {3, 3}, {3, 6}}, 0},
  };
  for (const auto& [runs, waiting_per_reader] : cases) {
    SCOPED_TRACE(testing::Message() << runs.size() << " readers");
    std::atomic<std::size_t> given = 0;
    std::size_t taken = 0;
    std::size_t most_waiting = 0;
    // Of each run, by its first input: the input and place of the batch taken last.
    std::map<std::size_t, std::pair<std::size_t, int>> last;
    std::size_t inputs = 0;
    for (const auto& run : runs) {
      last[run.begin] = {run.begin, -1};
      inputs = std::max(inputs, run.end);
    }
    ReadTogether<Batch>(
        runs, waiting_per_reader,
        [&](std::size_t input, const GiveBatch<Batch>& give) { GiveAll(input, give, given); },
        [&](Batch& batch) {
          ++taken;
          const std::size_t given_yet = given.load();
          most_waiting = std::max(most_waiting, given_yet - std::min(given_yet, taken));
          auto run = last.upper_bound(batch.input);
          ASSERT_NE(run, last.begin());
          auto& [input, place] = std::prev(run)->second;
          if (place == kBatches - 1) {
            ++input;
            place = -1;
          }
          EXPECT_EQ(batch.input, input);
          EXPECT_EQ(batch.place, ++place);
        });
    EXPECT_EQ(taken, inputs * kBatches);
    EXPECT_LE(most_waiting, runs.size() * std::max<std::size_t>(waiting_per_reader, 1));
  }
}

TEST(ReadTogether, AReadersFailureReachesTheCallerAndEndsTheOthers) {
  std::atomic<int> refused = 0;
  EXPECT_THROW(ReadTogether<Batch>(
                   {{0, 2}, {2, 4}, {4, 6}}, 1,
                   [&](std::size_t input, const GiveBatch<Batch>& give) {
                     if (input == 2) {
                       throw std::runtime_error("cannot read input 2");
                     }
                     // The others would give without end: they must be told to stop.
                     for (int place = 0;; ++place) {
                       if (!give({input, place})) {
                         ++refused;
                         return;
                       }
                     }
                   },
                   [](Batch&) {}),
               std::runtime_error);
  EXPECT_EQ(refused.load(), 2);
}

TEST(ReadTogether, AFailureOfTheTakingStopsTheReaders) {
  std::atomic<int> refused = 0;
  int taken = 0;
  EXPECT_THROW(ReadTogether<Batch>(
                   {{0, 3}, {3, 6}, {6, 9}, {9, 12}}, 1,
                   [&](std::size_t input, const GiveBatch<Batch>& give) {
                     for (int place = 0;; ++place) {
                       if (!give({input, place})) {
                         ++refused;
                         return;
                       }
                     }
                   },
                   [&](Batch&) {
                     if (++taken == 50) {
                       throw std::runtime_error("cannot count");
                     }
                   }),
               std::runtime_error);
  // Each reader stops at its first input, not going on to the next.
  EXPECT_EQ(refused.load(), 4);
}

}  // namespace
}  // namespace quorvik::report
