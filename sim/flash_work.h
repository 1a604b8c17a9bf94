// The flashes accepted and not yet answered, worked through off the bus thread, so that the bus
// thread serves other clients meanwhile: the block's checksum and the record that the device is
// being written, the device's time to write it, the block's storage and the answer. Each flash
// has a worker thread of its own while it lasts, so that no device waits for another's writing;
// workers are kept for later flashes and all end with this object: finished flashes leave
// nothing behind, and none can fail for want of a thread (one is made at the start, and a flash
// for which no other can be made waits its turn on one).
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
#include "sim/outcome_log.h"

namespace vorlane_sim {

struct FlashJob {
  DeviceLabel device;
  std::string client;  // the unique bus name of the client whose flash it is
  double seconds;      // how long the device takes to write the block
  std::shared_ptr<const bus_transport::SealedMemoryFileView> block;
  // Sends the flash's answer with the device's status.
  std::function<void(std::uint16_t status)> answer;
  // The bus object whose method is answered: it must outlive the answer, and only the bus
  // thread may let it go.
  std::shared_ptr<const void> answering;
  // Holds off the machine's shutdown while the device is written (ShutdownHold::locks).
  std::shared_ptr<const void> shutdownHold = nullptr;
};

// What a flash does to its device around the device's time to write: its first step (the
// block's last check, and the record that the device is being written) and its last (storing
// the block). Each gives the device's status; a flash whose first step gives any status but
// kAccepted is answered with it at once. A step that throws fails its flash as a write that
// failed, and `abandon` then lets the device go, whatever the step had reached.
struct DeviceWriting {
  std::function<std::uint16_t(FlashJob&)> begin;
  std::function<std::uint16_t(const FlashJob&)> finish;
  std::function<void(const FlashJob&)> abandon;
};

class FlashWork {
 public:
  explicit FlashWork(DeviceWriting writing);
  // Once the bus has gone: the flashes not yet answered are dropped, those being written cut
  // short. On the bus thread.
  ~FlashWork();

  FlashWork(const FlashWork&) = delete;
  FlashWork& operator=(const FlashWork&) = delete;

  // `job`'s device has been claimed for it (DeviceStateMachine::ClaimForFlash). False once the
  // work is stopping: `job` is then left as it was, unstarted. On the bus thread.
  bool Start(FlashJob& job);

  // Lets go, on the bus thread, of the objects whose flashes have been answered.
  void ReleaseAnswered();

  // `client` asked for `device`'s reset, which follows its flash. On the bus thread.
  void ResetAsked(std::size_t device, const std::string& client);
  // `client` has left the bus; its answered flashes will see no reset. On the bus thread.
  void ClientGone(const std::string& client);

  // Takes no flash from now on, and returns once every flash started has been answered and the
  // client of each answered one has asked for its reset or gone: a run's flash is followed at
  // once by its reset, which a server that has ended could not give. A reset not asked for
  // within `resetWait` of the last answer is waited for no longer. On any thread but the bus
  // thread, which the answers and resets need.
  void StopWhenDone(std::chrono::steady_clock::duration resetWait);

 private:
  using Clock = std::chrono::steady_clock;

  void Work();
  void Write(FlashJob job, std::unique_lock<std::mutex>& lock);
  // Lets the block go, answers the flash and hands its object to the bus thread.
  void Finish(FlashJob job, std::uint16_t status);
  // A worker for a flash that has none; a flash for which none can be made waits its turn.
  void AddWorker();

  const DeviceWriting writing_;
  std::mutex mutex_;
  std::condition_variable flashArrived_;  // for the idle workers
  std::condition_variable workEnding_;    // for the workers waiting while a device writes
  std::condition_variable answered_;
  std::deque<FlashJob> waiting_;         // started, no worker has taken it yet
  std::size_t writingWorkers_ = 0;       // taken by a flash not yet answered
  std::size_t flashesBeingWritten_ = 0;  // from Start until answered
  std::vector<FlashJob> cutShort_;       // being written when the work ended
  // Device index: the client of its answered flash, and the device as that flash's log named it.
  std::map<std::size_t, std::pair<std::string, DeviceLabel>> awaitingReset_;
  Clock::time_point lastAnswer_;
  std::vector<std::shared_ptr<const void>> answeredObjects_;
  bool stopping_ = false;  // no flash is taken any more
  bool ending_ = false;    // the workers end
  std::vector<std::thread> workers_;
};

}  // namespace vorlane_sim
