// Reads runs of inputs at once, a reader thread for each run, and hands what they read to the
// calling thread batch by batch as it comes: the reading spreads over the machine's cores, while
// what counts the batches stays on one thread. The batches of one run of inputs come in its
// order, input after input; those of different runs in any.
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

// The inputs [begin, end) that one reader reads, in order.
struct InputRun {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Calls `read(index, give)` for each input of each run, in order, on a thread of that run's, and
// `take(batch)` here for every batch given. Readers wait while `waiting_per_reader` batches for
// each wait to be taken, so that memory holds that many at most, whatever the inputs' sizes. The
// first exception of a `read` is thrown here, and one of `take` goes on; either stops the
// readers, and every reader has ended when this returns.
template <typename Batch>
void ReadTogether(const std::vector<InputRun>& runs, std::size_t waiting_per_reader,
                  const std::function<void(std::size_t index, const GiveBatch<Batch>& give)>& read,
                  const std::function<void(Batch& batch)>& take) {
  const std::size_t most_waiting = runs.size() * std::max<std::size_t>(waiting_per_reader, 1);
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Batch> waiting;
  std::size_t runs_read = 0;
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
  const auto reader = [&](InputRun run) {
    std::exception_ptr failed;
    try {
      for (std::size_t index = run.begin; index < run.end; ++index) {
        read(index, give);
        std::lock_guard lock(mutex);
        if (stopped) {
          break;
        }
      }
    } catch (...) {
      failed = std::current_exception();
    }
    std::lock_guard lock(mutex);
    ++runs_read;
    if (failed && !error) {
      error = failed;
    }
    changed.notify_all();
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
  for (const InputRun& run : runs) {
    threads.emplace_back(reader, run);
  }
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return !waiting.empty() || error || runs_read == runs.size(); });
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
