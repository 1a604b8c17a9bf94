#include "tools/zlib_stream.h"

#include <crypto++/zlib.h>

#include <algorithm>

namespace quorvik::pack {

namespace {

std::vector<std::uint8_t> Drain(CryptoPP::BufferedTransformation& filter) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(filter.MaxRetrievable()));
  filter.Get(out.data(), out.size());
  return out;
}

}  // namespace

std::vector<std::uint8_t> Deflate(std::span<const std::uint8_t> bytes) {
  CryptoPP::ZlibCompressor deflater;
  deflater.PutMessageEnd(bytes.data(), bytes.size());
  return Drain(deflater);
}

std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> stream) {
  // Without an attached transformation the output stays in the filter for Drain.
  CryptoPP::ZlibDecompressor inflater(nullptr, false, -1);
  inflater.PutMessageEnd(stream.data(), stream.size(), -1, true);
  return Drain(inflater);
}

std::vector<std::uint8_t> InflatedStart(std::span<const std::uint8_t> stream,
                                        std::size_t streamBytes) {
  try {
    CryptoPP::ZlibDecompressor inflater(nullptr, false, -1);
    inflater.Put(stream.data(), std::min(streamBytes, stream.size()));
    // The inflater holds what it made until its window fills; the stream does not end here.
    inflater.Flush(true);
    return Drain(inflater);
  } catch (const CryptoPP::Exception&) {
    return {};
  }
}

bool BeginsAsZlibStream(std::span<const std::uint8_t> bytes) {
  constexpr unsigned kDeflateMethod = 8;
  // The first two bytes, read as a big-endian number, must divide by 31: 78 9C is 30876, or 31 *
  // 996.
  return bytes.size() >= 2 && (bytes[0] & 0x0F) == kDeflateMethod &&
         ((unsigned{bytes[0]} << 8) | bytes[1]) % 31 == 0;
}

}  // namespace quorvik::pack
