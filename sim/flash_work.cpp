#include "sim/flash_work.h"

#include <chrono>
#include <iostream>

#include <sdbus-c++/sdbus-c++.h>

#include "sim/device_status.h"

FlashWork::~FlashWork() {
  for (std::thread& thread : threads_) {
    thread.join();
  }
}

void FlashWork::Start(FlashJob job) {
  threads_.emplace_back([this, job = std::move(job)] { Write(job); });
}

void FlashWork::Write(const FlashJob& job) {
  std::this_thread::sleep_for(std::chrono::duration<double>(job.seconds));
  const std::uint16_t status = devices_.FinishFlash(job.device, job.block->bytes());
  std::clog << "vorlane-sim: device " << job.device << ": flash "
            << (status == kAccepted ? "written" : "failed") << std::endl;
  try {
    job.answer(status);
  } catch (const sdbus::Error& error) {
    std::clog << "vorlane-sim: the flash's answer could not be sent: " << error.what() << std::endl;
  }
}
