// The flash work in-process, with devices whose writing the test holds up: one device's flash
// never waits for another's, and stopping lets every flash being written finish and be answered.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <sdbus-c++/sdbus-c++.h>

#include "sim/device_status.h"
#include "sim/flash_work.h"

using namespace vorlane_sim;

namespace {

using namespace std::chrono_literals;

// Only stops a hang: nothing here takes more than milliseconds when it works.
constexpr auto kHangLimit = 20s;

// Devices whose writing steps return at once, but for the devices the test holds: those wait
// in their step until let go; and those it breaks, whose step throws as the bus library does.
class HeldDevices {
 public:
  enum class Step { kBegin, kFinish };

  void Break(std::size_t device, Step step) {
    std::lock_guard lock(mutex_);
    broken_.insert({device, step});
  }
  // The devices let go of after a step threw.
  std::set<std::size_t> Abandoned() {
    std::lock_guard lock(mutex_);
    return abandoned_;
  }

  void Hold(std::size_t device, Step step) {
    std::lock_guard lock(mutex_);
    held_.insert({device, step});
  }
  void LetGo(std::size_t device) {
    std::lock_guard lock(mutex_);
    std::erase_if(held_, [device](const auto& entry) { return entry.first == device; });
    changed_.notify_all();
  }
  // Whether `device`'s held step has been reached, within the hang limit.
  bool Reached(std::size_t device) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kHangLimit, [&] { return reached_.count(device) != 0; });
  }

  DeviceWriting Writing() {
    return {[this](const FlashJob& job) { return Run(job.device.index, Step::kBegin); },
            [this](const FlashJob& job) { return Run(job.device.index, Step::kFinish); },
            [this](const FlashJob& job) {
              std::lock_guard lock(mutex_);
              abandoned_.insert(job.device.index);
            }};
  }

 private:
  std::uint16_t Run(std::size_t device, Step step) {
    std::unique_lock lock(mutex_);
    if (broken_.count({device, step}) != 0) {
      throw sdbus::Error("org.freedesktop.DBus.Error.Disconnected", "the connection is closing");
    }
    if (held_.count({device, step}) != 0) {
      reached_.insert(device);
      changed_.notify_all();
      changed_.wait(lock, [&] { return held_.count({device, step}) == 0; });
    }
    return kAccepted;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::pair<std::size_t, Step>> held_;
  std::set<std::pair<std::size_t, Step>> broken_;
  std::set<std::size_t> reached_;
  std::set<std::size_t> abandoned_;
};

// A flash on `device` for `client` that the device writes at once; its answer's status arrives
// in `answer`.
FlashJob JobFor(std::size_t device, const std::string& client,
                std::shared_ptr<std::promise<std::uint16_t>> answer) {
  return {{device, 1000 + static_cast<std::int32_t>(device), "group"},   client, 0.0, nullptr,
          [answer](std::uint16_t status) { answer->set_value(status); }, nullptr};
}

struct Answer {
  std::shared_ptr<std::promise<std::uint16_t>> promise =
      std::make_shared<std::promise<std::uint16_t>>();
  std::future<std::uint16_t> future = promise->get_future();

  bool Arrived(std::chrono::milliseconds within = kHangLimit) {
    return future.wait_for(within) == std::future_status::ready;
  }
};

TEST(FlashWork, ADevicesFlashNeverWaitsForAnothersWriting) {
  for (const HeldDevices::Step step : {HeldDevices::Step::kBegin, HeldDevices::Step::kFinish}) {
    const char* const what = step == HeldDevices::Step::kBegin ? "begin" : "finish";
    HeldDevices devices;
    devices.Hold(0, step);
    FlashWork work(devices.Writing());
    Answer slow;
    Answer quick;
    FlashJob slowJob = JobFor(0, ":1.1", slow.promise);
    ASSERT_TRUE(work.Start(slowJob));
    ASSERT_TRUE(devices.Reached(0)) << what;

    FlashJob quickJob = JobFor(1, ":1.2", quick.promise);
    ASSERT_TRUE(work.Start(quickJob));
    EXPECT_TRUE(quick.Arrived()) << "device 1 waited for device 0 to " << what;
    EXPECT_FALSE(slow.Arrived(0ms)) << what;

    devices.LetGo(0);
    ASSERT_TRUE(slow.Arrived()) << what;
    EXPECT_EQ(slow.future.get(), kAccepted) << what;
    work.ReleaseAnswered();
  }
}

// A step that throws fails its own flash, as a write that failed, and lets its device go: the
// server, the device being written beside it and the flashes after it go on.
TEST(FlashWork, AStepThatThrowsFailsItsOwnFlashAlone) {
  for (const HeldDevices::Step step : {HeldDevices::Step::kBegin, HeldDevices::Step::kFinish}) {
    const char* const what = step == HeldDevices::Step::kBegin ? "begin" : "finish";
    HeldDevices devices;
    devices.Break(0, step);
    devices.Hold(1, HeldDevices::Step::kFinish);
    FlashWork work(devices.Writing());
    Answer beside;
    FlashJob besideJob = JobFor(1, ":1.2", beside.promise);
    ASSERT_TRUE(work.Start(besideJob));
    ASSERT_TRUE(devices.Reached(1)) << what;

    Answer broken;
    FlashJob brokenJob = JobFor(0, ":1.1", broken.promise);
    ASSERT_TRUE(work.Start(brokenJob));
    ASSERT_TRUE(broken.Arrived()) << what;
    EXPECT_EQ(broken.future.get(), kWriteFailed) << what;
    EXPECT_EQ(devices.Abandoned(), std::set<std::size_t>{0}) << what;
    EXPECT_FALSE(beside.Arrived(0ms)) << what;

    devices.LetGo(1);
    ASSERT_TRUE(beside.Arrived()) << what;
    EXPECT_EQ(beside.future.get(), kAccepted) << what;
    Answer next;
    FlashJob nextJob = JobFor(2, ":1.1", next.promise);
    ASSERT_TRUE(work.Start(nextJob)) << what;
    ASSERT_TRUE(next.Arrived()) << what;
    EXPECT_EQ(next.future.get(), kAccepted) << what;
    work.ClientGone(":1.1");
    work.ClientGone(":1.2");
    work.StopWhenDone(std::chrono::hours(1));
    work.ReleaseAnswered();
  }
}

TEST(FlashWork, StoppingTakesNoNewFlashAndEndsOnceTheFlashesBeingWrittenAreDone) {
  // What follows the answer of the flash being written, and whether the stop then ends without
  // waiting out the time allowed for its reset.
  const struct {
    const char* what;
    std::function<void(FlashWork&)> afterAnswer;
    bool ends;
  } cases[] = {
      {"its client asks for the reset", [](FlashWork& work) { work.ResetAsked(0, ":1.1"); }, true},
      {"its client leaves the bus", [](FlashWork& work) { work.ClientGone(":1.1"); }, true},
      {"another client asks for a reset", [](FlashWork& work) { work.ResetAsked(0, ":1.9"); },
       false},
      {"another client leaves the bus", [](FlashWork& work) { work.ClientGone(":1.9"); }, false},
  };
  for (const auto& then : cases) {
    HeldDevices devices;
    devices.Hold(0, HeldDevices::Step::kFinish);
    FlashWork work(devices.Writing());
    Answer written;
    FlashJob writtenJob = JobFor(0, ":1.1", written.promise);
    ASSERT_TRUE(work.Start(writtenJob));
    ASSERT_TRUE(devices.Reached(0)) << then.what;

    std::future<void> stopped =
        std::async(std::launch::async, [&work] { work.StopWhenDone(std::chrono::hours(1)); });
    // The stop takes effect on its own thread: a flash started before that is written, and
    // its client then let go so that its reset is not waited for.
    Answer taken;
    FlashJob newJob = JobFor(1, ":1.2", taken.promise);
    int attempts = 0;
    for (; attempts < 10000 && work.Start(newJob); ++attempts) {
      ASSERT_TRUE(taken.Arrived()) << then.what;
      work.ClientGone(":1.2");
      taken = Answer();
      newJob = JobFor(1, ":1.2", taken.promise);
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_LT(attempts, 10000) << then.what << ": a flash was still taken after the stop";
    EXPECT_TRUE(newJob.answer != nullptr) << "a refused flash is left to its caller";
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout)
        << then.what << ": the stop ended under a flash being written";

    devices.LetGo(0);
    ASSERT_TRUE(written.Arrived()) << then.what;
    EXPECT_EQ(written.future.get(), kAccepted) << then.what;
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout)
        << then.what << ": the stop ended before the flash's reset";
    then.afterAnswer(work);
    EXPECT_EQ(stopped.wait_for(then.ends ? kHangLimit : 50ms) == std::future_status::ready,
              then.ends)
        << then.what;
    work.ClientGone(":1.1");  // lets a stop that waits for the reset end
    stopped.get();
    work.ReleaseAnswered();
  }
}

TEST(FlashWork, AResetNotAskedForIsWaitedForOnlyTheTimeAllowed) {
  HeldDevices devices;
  FlashWork work(devices.Writing());
  Answer written;
  FlashJob job = JobFor(0, ":1.1", written.promise);
  ASSERT_TRUE(work.Start(job));
  ASSERT_TRUE(written.Arrived());
  testing::internal::CaptureStderr();
  std::future<void> stopped =
      std::async(std::launch::async, [&work] { work.StopWhenDone(std::chrono::seconds(0)); });
  EXPECT_EQ(stopped.wait_for(kHangLimit), std::future_status::ready);
  // Named by its serial number and group, as its flash was: the report joins it to the run.
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "<5>vorlane-sim: device 0 (serial 1000), group group: :1.1 asked for no reset "
                "after its flash: stopping without it\n"),
            std::string::npos);
  work.ReleaseAnswered();
}

}  // namespace
