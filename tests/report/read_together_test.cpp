#include "report/read_together.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <vector>

namespace quorvik::report {
namespace {

// A batch: its input and its place among that input's batches.
struct Batch {
  std::size_t input = 0;
  int place = 0;
};

TEST(ReadTogether, TakesEveryBatchOnceEachInputInItsOrderAndHoldsNoMoreThanItsBound) {
  // (inputs, readers, batches waiting per reader)
  const struct {
    std::size_t inputs;
    std::size_t readers;
    std::size_t waiting_per_reader;
  } cases[] = {{37, 4, 1}, {3, 8, 2}, {5, 1, 1}, {0, 2, 1}, {6, 0, 1}};
  constexpr int kBatches = 200;
  for (const auto& [inputs, readers, waiting_per_reader] : cases) {
    SCOPED_TRACE(testing::Message() << inputs << " inputs, " << readers << " readers");
    std::atomic<std::size_t> given = 0;
    std::size_t taken = 0;
    std::size_t most_waiting = 0;
    std::map<std::size_t, int> next_place;
    ReadTogether<Batch>(
        inputs, readers, waiting_per_reader,
        [&](std::size_t input, const GiveBatch<Batch>& give) {
          for (int place = 0; place < kBatches; ++place) {
            ASSERT_TRUE(give({input, place}));
            ++given;
          }
        },
        [&](Batch& batch) {
          ++taken;
          most_waiting = std::max(most_waiting, given.load() - std::min(given.load(), taken));
          EXPECT_EQ(batch.place, next_place[batch.input]++);
        });
    EXPECT_EQ(taken, inputs * kBatches);
    for (std::size_t input = 0; input < inputs; ++input) {
      EXPECT_EQ(next_place[input], kBatches) << "input " << input;
    }
    const std::size_t started = std::min(std::max<std::size_t>(readers, 1), inputs);
    EXPECT_LE(most_waiting, started * waiting_per_reader);
  }
}

TEST(ReadTogether, AReadersFailureReachesTheCallerAndEndsTheOthers) {
  std::atomic<int> refused = 0;
  EXPECT_THROW(ReadTogether<Batch>(
                   8, 3, 1,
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
  EXPECT_GE(refused.load(), 1);
}

TEST(ReadTogether, AFailureOfTheTakingStopsTheReaders) {
  std::atomic<int> refused = 0;
  int taken = 0;
  EXPECT_THROW(ReadTogether<Batch>(
                   4, 4, 1,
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
  EXPECT_EQ(refused.load(), 4);
}

}  // namespace
}  // namespace quorvik::report
