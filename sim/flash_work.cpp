#include "sim/flash_work.h"

#include <string>

#include "sim/code_block_check.h"
#include "sim/device_status.h"
#include "sim/log_line.h"

namespace vorlane_sim {

FlashWork::FlashWork(DeviceStateMachine& devices, ShutdownInhibitor& inhibitor)
    : devices_(devices), inhibitor_(inhibitor), worker_([this] { Work(); }) {}

FlashWork::~FlashWork() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
  // The flashes left go with this object, on the bus thread, unanswered: nobody is left to
  // hear an answer. A device being written has no code then, as after a flash cut short.
  for (const FlashJob& job : arrived_) {
    LogFlashStopped(job.device, false);
  }
  for (const auto& [done, job] : beingWritten_) {
    LogFlashStopped(job.device, true);
  }
}

void FlashWork::Start(FlashJob job) {
  ReleaseAnswered();
  {
    std::lock_guard lock(mutex_);
    arrived_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void FlashWork::ReleaseAnswered() {
  std::vector<std::shared_ptr<const void>> answered;
  std::lock_guard lock(mutex_);
  answered.swap(answered_);
}

void FlashWork::Work() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!arrived_.empty()) {
      FlashJob job = std::move(arrived_.front());
      arrived_.pop_front();
      lock.unlock();
      const std::uint16_t status = Begin(job);
      const Clock::time_point done = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(job.seconds));
      lock.lock();
      if (status == kAccepted) {
        beingWritten_.emplace(done, std::move(job));
      } else {
        lock.unlock();
        Finish(std::move(job), status);
        lock.lock();
      }
    } else if (!beingWritten_.empty() && beingWritten_.begin()->first <= Clock::now()) {
      FlashJob job = std::move(beingWritten_.begin()->second);
      beingWritten_.erase(beingWritten_.begin());
      lock.unlock();
      const std::uint16_t status = devices_.FinishWriting(job.device.index, job.block->bytes());
      Finish(std::move(job), status);
      lock.lock();
    } else if (beingWritten_.empty()) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, beingWritten_.begin()->first);
    }
  }
}

std::uint16_t FlashWork::Begin(FlashJob& job) {
  if (!IsBlockIntact(job.block->bytes())) {
    devices_.GiveUpClaim(job.device.index);
    return kBadChecksum;
  }
  job.shutdownHold = inhibitor_.Hold(job.device);
  const std::uint16_t status = devices_.BeginWriting(job.device.index);
  if (status == kAccepted) {
    LogLine(LOG_INFO, "flash writing on device " + std::to_string(job.device.index),
            "device " + std::to_string(job.device.index) + ": writing " +
                std::to_string(job.block->bytes().size()) + " bytes");
  }
  return status;
}

void FlashWork::Finish(FlashJob job, std::uint16_t status) {
  job.block.reset();
  LogFlash(job.device, status);
  try {
    job.answer(status);
  } catch (const std::exception& error) {  // the client has gone, most likely
    LogLine(LOG_WARNING, "a flash's answer not sent",
            std::string("the flash's answer could not be sent: ") + error.what());
  }
  std::lock_guard lock(mutex_);
  answered_.push_back(std::move(job.answering));
}

}  // namespace vorlane_sim
