// Reads several inputs at once, one reader thread each, and hands what they read to the calling
// thread batch by batch as it comes: the reading spreads over the machine's cores, while what
// counts the batches stays on one thread. Batches of one input come in its order; those of
// different inputs in any.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvik::report {

// Gives one batch of an input's; false once no more are wanted, when the reader should stop.
template <typename Batch>
using GiveBatch = std::function<bool(Batch batch)>;

// Calls `read(index, give)` for each input on up to `readers` threads, and `take(batch)` here for
// every batch given. Readers wait while `waiting_per_reader` batches for each wait to be taken,
// so that memory holds that many at most, whatever the inputs' sizes. The first exception of a
// `read` is thrown here, and one of `take` goes on; either stops the readers, and every reader has
// ended when this returns.
template <typename Batch>
void ReadTogether(std::size_t inputs, std::size_t readers, std::size_t waiting_per_reader,
                  const std::function<void(std::size_t index, const GiveBatch<Batch>& give)>& read,
                  const std::function<void(Batch& batch)>& take) {
  const std::size_t started = std::min(std::max<std::size_t>(readers, 1), inputs);
  const std::size_t most_waiting = started * std::max<std::size_t>(waiting_per_reader, 1);
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Batch> waiting;
  std::size_t next_to_read = 0;
  std::size_t inputs_read = 0;
  std::exception_ptr error;
  bool stopped = false;

  const GiveBatch<Batch> give = [&](Batch batch) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopped || waiting.size() < most_waiting; });
    if (stopped) {
      return false;
    }
    waiting.push_back(std::move(batch));
    changed.notify_all();
    return true;
  };
  const auto reader = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        std::lock_guard lock(mutex);
        if (stopped || next_to_read == inputs) {
          return;
        }
        index = next_to_read++;
      }
      std::exception_ptr failed;
      try {
        read(index, give);
      } catch (...) {
        failed = std::current_exception();
      }
      std::lock_guard lock(mutex);
      ++inputs_read;
      if (failed && !error) {
        error = failed;
      }
      changed.notify_all();
    }
  };

  std::vector<std::jthread> threads;
  // Declared after the threads, so that it ends before they are joined: readers waiting to give
  // are woken to stop.
  struct Stop {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stopped;
    ~Stop() {
      std::lock_guard lock(mutex);
      stopped = true;
      changed.notify_all();
    }
  } stop{mutex, changed, stopped};
  for (std::size_t reader_index = 0; reader_index < started; ++reader_index) {
    threads.emplace_back(reader);
  }
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return !waiting.empty() || error || inputs_read == inputs; });
      if (error) {
        std::rethrow_exception(error);
      }
      if (waiting.empty()) {
        return;
      }
      batch = std::move(waiting.front());
      waiting.pop_front();
      changed.notify_all();
    }
    take(batch);
  }
}

}  // namespace quorvik::report
