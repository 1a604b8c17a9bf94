// Writing the whole of a buffer to a descriptor, however the kernel splits the writes.
#pragma once

#include <cstddef>

namespace filebytes {

// Writes every byte, retrying what a signal interrupted. False when a write fails, with errno
// saying why (EIO when the descriptor takes no more bytes without an error of its own).
bool WriteAll(int fd, const void* data, std::size_t size);

}  // namespace filebytes
