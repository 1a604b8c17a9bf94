// Large payloads (the flash block, the detection records) cross the bus as memory files passed
// by descriptor: marshalling them as byte arrays costs a hundred times more. The sender seals
// the file, so the receiver can check it once and rely on it not changing afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace bus_transport {

// A new memory file holding the `size` bytes at `data`, sealed against writing, growing and
// shrinking; -1 when the system refuses one.
int MakeSealedMemoryFile(const void* data, std::size_t size);

// True when `fd` is a memory file that can no longer be written, grown or shrunk.
bool IsSealedMemoryFile(int fd);

// The byte count of the file behind `fd`; false when it is no regular file.
bool MemoryFileSize(int fd, std::size_t* size);

// Reads the first `size` bytes of the file into `data`; false when the file holds fewer.
bool ReadMemoryFile(int fd, void* data, std::size_t size);

// The whole of a sealed memory file, mapped read-only: its bytes are read where they lie, with
// no copy. The mapping outlives the descriptor and ends with the last owner of the view.
class SealedMemoryFileView {
 public:
  // nullptr when `fd` is no sealed memory file or cannot be mapped.
  static std::shared_ptr<const SealedMemoryFileView> Map(int fd);

  SealedMemoryFileView(void* mapping, std::size_t size) : mapping_(mapping), size_(size) {}
  ~SealedMemoryFileView();
  SealedMemoryFileView(const SealedMemoryFileView&) = delete;
  SealedMemoryFileView& operator=(const SealedMemoryFileView&) = delete;

  std::span<const std::uint8_t> bytes() const {
    return {static_cast<const std::uint8_t*>(mapping_), size_};
  }

 private:
  void* mapping_;
  std::size_t size_;
};

}  // namespace bus_transport
