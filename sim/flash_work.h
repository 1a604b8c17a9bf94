// The flashes accepted and not yet answered, worked through on one thread of their own, so that
// the bus thread serves other clients meanwhile: the block's checksum, the device's time to
// write it (a wait that holds no thread), the block's storage and the answer. One thread for
// every flash: finished flashes leave nothing behind, and none can fail for want of a thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbus/sealed_memory_file.h"
#include "sim/device_state_machine.h"
#include "sim/outcome_log.h"
#include "sim/shutdown_inhibitor.h"

namespace vorlane_sim {

struct FlashJob {
  DeviceLabel device;
  double seconds;  // how long the device takes to write the block
  std::shared_ptr<const SealedMemoryFileView> block;
  // Sends the flash's answer with the device's status.
  std::function<void(std::uint16_t status)> answer;
  // The bus object whose method is answered: it must outlive the answer, and only the bus
  // thread may let it go.
  std::shared_ptr<const void> answering;
  // Holds off the machine's shutdown while the device is written (ShutdownInhibitor::Hold).
  std::shared_ptr<const void> shutdownHold = nullptr;
};

class FlashWork {
 public:
  FlashWork(DeviceStateMachine& devices, ShutdownInhibitor& inhibitor);
  // Once the bus has gone: the flashes not yet answered are dropped, those being written cut
  // short. On the bus thread.
  ~FlashWork();

  FlashWork(const FlashWork&) = delete;
  FlashWork& operator=(const FlashWork&) = delete;

  // `job`'s device has been claimed for it (DeviceStateMachine::ClaimForFlash). On the bus thread.
  void Start(FlashJob job);

  // Lets go, on the bus thread, of the objects whose flashes have been answered.
  void ReleaseAnswered();

 private:
  using Clock = std::chrono::steady_clock;

  void Work();
  // The job goes on to be written when this gives kAccepted.
  std::uint16_t Begin(FlashJob& job);
  // Lets the block go, answers the flash and hands its object to the bus thread.
  void Finish(FlashJob job, std::uint16_t status);

  DeviceStateMachine& devices_;
  ShutdownInhibitor& inhibitor_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<FlashJob> arrived_;
  std::multimap<Clock::time_point, FlashJob> beingWritten_;  // by the time the device is done
  std::vector<std::shared_ptr<const void>> answered_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace vorlane_sim
