// The checksum over the carried block, beside the plain read pass that bounds it and the
// table-driven form it replaces.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/carried_code_block.h"
#include "image/block_crc.h"
#include "image/regenerate_block_crc.h"

using namespace quorvik::image;

namespace {

std::uint32_t WordCount(std::span<const std::uint8_t> block) {
  return static_cast<std::uint32_t>(block.size() / 4);
}

void CountBlockBytes(benchmark::State& state, std::size_t passes) {
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * passes * CarriedBlock().size()));
}

// Every byte read once, 8 at a time, with nothing computed but an exclusive or.
void PlainReadPass(benchmark::State& state) {
  const std::span<std::uint8_t> block = CarriedBlock();
  for (auto _ : state) {
    std::uint64_t folded = 0;
    for (std::size_t offset = 0; offset + 8 <= block.size(); offset += 8) {
      std::uint64_t word;
      std::memcpy(&word, block.data() + offset, sizeof word);
      folded ^= word;
    }
    benchmark::DoNotOptimize(folded);
  }
  CountBlockBytes(state, 1);
}
BENCHMARK(PlainReadPass)->UseRealTime();

void BlockCrcPass(benchmark::State& state) {
  const std::span<std::uint8_t> block = CarriedBlock();
  if (BlockCrc(block.data(), WordCount(block)) != 0) {
    state.SkipWithError("the carried block does not check to 0");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(BlockCrc(block.data(), WordCount(block)));
  }
  CountBlockBytes(state, 1);
}
BENCHMARK(BlockCrcPass)->UseRealTime();

void TableDrivenBlockCrcPass(benchmark::State& state) {
  const std::span<std::uint8_t> block = CarriedBlock();
  for (auto _ : state) {
    benchmark::DoNotOptimize(TableDrivenBlockCrc(block.data(), WordCount(block)));
  }
  CountBlockBytes(state, 1);
}
BENCHMARK(TableDrivenBlockCrcPass)->UseRealTime();

// What a run does with the checksum: verify the block once, then re-stamp it (stamp and
// re-check). The block is intact, so re-stamping writes back the word it holds.
void RunChecksumPasses(benchmark::State& state) {
  const std::span<std::uint8_t> block = CarriedBlock();
  for (auto _ : state) {
    benchmark::DoNotOptimize(BlockCrc(block.data(), WordCount(block)));
    RegenerateBlockCrc(block.data(), static_cast<std::uint32_t>(block.size()));
    benchmark::ClobberMemory();
  }
  CountBlockBytes(state, 3);
}
BENCHMARK(RunChecksumPasses)->UseRealTime();

// The same three passes, each through the table-driven form.
void TableDrivenRunChecksumPasses(benchmark::State& state) {
  const std::span<std::uint8_t> block = CarriedBlock();
  std::uint8_t* checksumWord = block.data() + block.size() - 4;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TableDrivenBlockCrc(block.data(), WordCount(block)));
    std::memset(checksumWord, 0, 4);
    const std::uint32_t crc = TableDrivenBlockCrc(block.data(), WordCount(block));
    checksumWord[0] = static_cast<std::uint8_t>(crc >> 24);
    checksumWord[1] = static_cast<std::uint8_t>(crc >> 16);
    checksumWord[2] = static_cast<std::uint8_t>(crc >> 8);
    checksumWord[3] = static_cast<std::uint8_t>(crc);
    benchmark::DoNotOptimize(TableDrivenBlockCrc(block.data(), WordCount(block)));
    benchmark::ClobberMemory();
  }
  CountBlockBytes(state, 3);
}
BENCHMARK(TableDrivenRunChecksumPasses)->UseRealTime();

}  // namespace
