#include "sim/flash_work.h"

#include <exception>
#include <string>
#include <system_error>

#include "sim/device_status.h"
#include "sim/log_line.h"

namespace vorlane_sim {

namespace {

// A step that throws (the bus library does, on a connection that is closing) fails its own
// flash and no other: left to the worker's thread, it would end the server, and with it every
// flash being written.
template <typename Step>
std::uint16_t StatusOf(const Step& step, const DeviceWriting& writing, FlashJob& job) {
  try {
    return step(job);
  } catch (const std::exception& error) {
    const std::string device = std::to_string(job.device.index);
    LogLine(LOG_ERR, "a flash's step failed on device " + device,
            "device " + device + ": the flash stopped on an error: " + error.what());
    writing.abandon(job);
    return kWriteFailed;
  }
}

}  // namespace

FlashWork::FlashWork(DeviceWriting writing) : writing_(std::move(writing)) {
  // This thread is made outside AddWorker's catch: if it cannot be made, construction fails. A
  // queued flash can therefore count on at least one worker.
  workers_.emplace_back([this] { Work(); });
}

FlashWork::~FlashWork() {
  {
    // Both flags change under the mutex, so a worker cannot check them and then miss the wake-up.
    // Once the joins are done, the lists below need no lock.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ending_ = true;
  }
  flashArrived_.notify_all();
  workEnding_.notify_all();
  for (std::thread& worker : workers_) {
    worker.join();
  }
  // The flashes left go with this object, on the bus thread, unanswered: nobody is left to
  // hear an answer. A device being written has no code then, as after a flash cut short.
  for (const FlashJob& job : waiting_) {
    LogFlashStopped(job.device, false);
  }
  for (const FlashJob& job : cutShort_) {
    LogFlashStopped(job.device, true);
  }
}

bool FlashWork::Start(FlashJob& job) {
  ReleaseAnswered();
  std::unique_lock lock(mutex_);
  if (stopping_) {
    return false;
  }
  ++flashesBeingWritten_;
  waiting_.push_back(std::move(job));
  // Waiting flashes are compared with free workers. With 3 workers, 2 of them writing, one waiting
  // flash finds the free worker; a second one queued before that worker wakes makes 2 > 1 and adds
  // a thread.
  if (waiting_.size() > workers_.size() - writingWorkers_) {
    AddWorker();
  }
  lock.unlock();
  flashArrived_.notify_one();
  return true;
}

void FlashWork::AddWorker() {
  try {
    workers_.emplace_back([this] { Work(); });
  } catch (const std::system_error& error) {
    LogLine(LOG_WARNING, "no thread for a flash",
            std::string("no thread for another flash (") + error.what() +
                "): it waits for another device's");
  }
}

void FlashWork::ReleaseAnswered() {
  // Declared before the lock and so destroyed after it: the objects' destructors run with the
  // mutex free.
  std::vector<std::shared_ptr<const void>> answered;
  std::lock_guard lock(mutex_);
  answered.swap(answeredObjects_);
}

void FlashWork::ResetAsked(std::size_t device, const std::string& client) {
  {
    std::lock_guard lock(mutex_);
    const auto awaiting = awaitingReset_.find(device);
    if (awaiting != awaitingReset_.end() && awaiting->second.first == client) {
      awaitingReset_.erase(awaiting);
    }
  }
  answered_.notify_all();
}

void FlashWork::ClientGone(const std::string& client) {
  ReleaseAnswered();
  {
    std::lock_guard lock(mutex_);
    std::erase_if(awaitingReset_,
                  [&client](const auto& entry) { return entry.second.first == client; });
  }
  answered_.notify_all();
}

void FlashWork::StopWhenDone(Clock::duration resetWait) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  LogLine(LOG_INFO, "stopping",
          "stopping: no new flash is taken; " + std::to_string(flashesBeingWritten_) +
              " being written are finished first");
  answered_.wait(lock, [this] { return flashesBeingWritten_ == 0; });
  if (!answered_.wait_until(lock, lastAnswer_ + resetWait,
                            [this] { return awaitingReset_.empty(); })) {
    for (const auto& [index, awaited] : awaitingReset_) {
      LogStoppedWithoutReset(awaited.second, awaited.first);
    }
  }
}

void FlashWork::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    flashArrived_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
    // Checked before the queue, so flashes still waiting stay there for the destructor to log and
    // drop.
    if (ending_) {
      return;
    }
    FlashJob job = std::move(waiting_.front());
    waiting_.pop_front();
    ++writingWorkers_;
    Write(std::move(job), lock);
  }
}

void FlashWork::Write(FlashJob job, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  std::uint16_t status = StatusOf(writing_.begin, writing_, job);
  if (status == kAccepted) {
    const Clock::time_point done = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(job.seconds));
    lock.lock();
    if (workEnding_.wait_until(lock, done, [this] { return ending_; })) {
      cutShort_.push_back(std::move(job));
      --writingWorkers_;
      return;
    }
    lock.unlock();
    status = StatusOf(writing_.finish, writing_, job);
  }
  Finish(std::move(job), status);
  lock.lock();
}

void FlashWork::Finish(FlashJob job, std::uint16_t status) {
  job.block.reset();
  LogFlash(job.device, status);
  {
    // Before the answer, which the client's reset or next flash may follow at once: the worker
    // is free for that flash, so that one client's flashes in turn need no other worker.
    std::lock_guard lock(mutex_);
    if (status == kAccepted) {
      awaitingReset_[job.device.index] = {job.client, job.device};
    }
    --writingWorkers_;
  }
  try {
    job.answer(status);
  } catch (const std::exception& error) {  // the client has gone, most likely
    LogLine(LOG_WARNING, "a flash's answer not sent",
            std::string("the flash's answer could not be sent: ") + error.what());
  }
  {
    std::lock_guard lock(mutex_);
    answeredObjects_.push_back(std::move(job.answering));
    --flashesBeingWritten_;
    lastAnswer_ = Clock::now();
  }
  answered_.notify_all();
}

}  // namespace vorlane_sim
