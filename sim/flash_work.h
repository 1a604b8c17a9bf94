// Flashes being written: each takes its device's time off the bus thread, so that other clients
// are served meanwhile, then stores the block and answers the call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/dbus/sealed_memory_file.h"
#include "sim/device_store.h"

struct FlashJob {
  std::size_t device;
  double seconds;  // how long the device takes to write it
  std::shared_ptr<const SealedMemoryFileView> block;
  // Sends the flash's answer with the device's status.
  std::function<void(std::uint16_t status)> answer;
};

class FlashWork {
 public:
  explicit FlashWork(DeviceStore& devices) : devices_(devices) {}
  // Waits for the flashes still being written.
  ~FlashWork();

  FlashWork(const FlashWork&) = delete;
  FlashWork& operator=(const FlashWork&) = delete;

  void Start(FlashJob job);

 private:
  void Write(const FlashJob& job);

  DeviceStore& devices_;
  std::vector<std::thread> threads_;
};
