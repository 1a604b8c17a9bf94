// Inflating the carried stream as the tool does, beside zlib inflating the same stream. Both
// allocate a fresh buffer for the block each time, as a run does once.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>

#include "bench/carried_code_block.h"
#include "image/code_image.h"

using namespace quorvik::image;

namespace {

void LoadCodeImagePass(benchmark::State& state) {
  for (auto _ : state) {
    const CodeImage image = LoadCodeImage();
    benchmark::DoNotOptimize(image.buffer);
    delete[] image.buffer;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CarriedBlock().size()));
}
BENCHMARK(LoadCodeImagePass)->UseRealTime();

void ZlibUncompress(benchmark::State& state) {
  const std::span<const std::uint8_t> stream = CarriedStream();
  const std::size_t length = CarriedBlock().size();
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[length]);
    uLongf inflated = length;
    if (uncompress(buffer.get(), &inflated, stream.data(), stream.size()) != Z_OK ||
        inflated != length) {
      state.SkipWithError("zlib does not inflate the carried stream to the carried block");
      return;
    }
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}
BENCHMARK(ZlibUncompress)->UseRealTime();

}  // namespace
