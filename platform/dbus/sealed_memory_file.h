// Large payloads (the flash block, the detection records) cross the bus as memory files passed
// by descriptor: marshalling them as byte arrays costs a hundred times more. The sender seals
// the file, so the receiver can check it once and rely on it not changing afterwards.
#pragma once

#include <cstddef>

// A new memory file holding the `size` bytes at `data`, sealed against writing, growing and
// shrinking; -1 when the system refuses one.
int MakeSealedMemoryFile(const void* data, std::size_t size);

// True when `fd` is a memory file that can no longer be written, grown or shrunk.
bool IsSealedMemoryFile(int fd);

// The byte count of the file behind `fd`; false when it is no regular file.
bool MemoryFileSize(int fd, std::size_t* size);

// Reads the first `size` bytes of the file into `data`; false when the file holds fewer.
bool ReadMemoryFile(int fd, void* data, std::size_t size);
