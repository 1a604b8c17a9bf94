// The SHA-256 of a code stream, the value that ties a run's record, the packer's inspection and a
// package's metadata to the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvik::image {

// Lower-case hex, as sha256sum prints it.
std::string StreamSha256(const std::uint8_t* bytes, std::size_t length);

}  // namespace quorvik::image
