#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorvik::pack {

// The zlib stream of `bytes` at the compressor's default level.
std::vector<std::uint8_t> Deflate(std::span<const std::uint8_t> bytes);

// The bytes of the zlib stream `stream`, inflated the way the tool inflates the stream it
// carries; throws CryptoPP::Exception when the stream is damaged.
std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> stream);

// What the first `streamBytes` bytes of the zlib stream `stream` inflate to: the start of its
// bytes, at most 1032 times as many; nothing when they are damaged.
std::vector<std::uint8_t> InflatedStart(std::span<const std::uint8_t> stream,
                                        std::size_t streamBytes);

// Whether `bytes` begin with a zlib header (deflate, check bits right). A code block cannot: its
// first byte is that of the magic, DE.
bool BeginsAsZlibStream(std::span<const std::uint8_t> bytes);

}  // namespace quorvik::pack
