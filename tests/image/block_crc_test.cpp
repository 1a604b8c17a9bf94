/*
 * Pins the block checksum and the stamping routine to fixed values and to a separate CRC computed
 * bit by bit. A block whose last word holds the CRC of the words before it sums to zero, and the
 * stamping and damage tests rest on that. The fixture builds the lookup table before its first
 * test, and random blocks come from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "image/block_crc.h"
#include "image/regenerate_block_crc.h"
#include "tests/image/crc32_bzip2.h"
#include "tests/support/run_harness.h"

using namespace quorvik::image;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t BigEndianAt(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// BlockCrc counts 4-byte words, so the size must be a multiple of four; the division would drop
// leftover bytes.
std::uint32_t ChecksumOf(const Bytes& block) {
  return BlockCrc(block.data(), static_cast<std::uint32_t>(block.size() / 4));
}

class ABlockChecksum : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildCrcTable(); }
};

TEST_F(ABlockChecksum, UsesTheByteReversedMsbFirstTable) {
  // Entry 1 shows the byte order: the polynomial 0x04C11DB7 with its bytes reversed is 0xB71DC104.
  const std::pair<int, std::uint32_t> entries[] = {
      {0, 0x00000000}, {1, 0xB71DC104}, {2, 0x6E3B8209}, {128, 0xEEE00C69}, {255, 0xB440F7B1}};
  for (const auto& [index, value] : entries) {
    EXPECT_EQ(CrcTable[index], value) << "entry " << index;
  }
}

TEST_F(ABlockChecksum, GivesTheReferenceValuesOfShortBlocks) {
  // With no words the result is all ones, not 0. A single word has nothing before it, and the CRC
  // of nothing is 0, so the checksum is the word itself.
  EXPECT_EQ(BlockCrc(nullptr, 0), 0xFFFFFFFFu);
  EXPECT_EQ(ChecksumOf({0x12, 0x34, 0x56, 0x78}), 0x12345678u);
  EXPECT_EQ(ChecksumOf({0, 0, 0, 0}), 0u);
  EXPECT_EQ(ChecksumOf(Bytes(8, 0)), 0x38FB2284u);
}

TEST_F(ABlockChecksum, ReStampsToTheReferenceChecksumWhateverTheLastWordHeld) {
  struct Case {
    Bytes block;
    Bytes stamped;
  };
  // The third and fourth cases differ just in their last word and must get the same stamp. In the
  // fifth, four 0xFF bytes cancel the initial value 0xFFFFFFFF, the register stays 0, and the
  // final inversion gives 0xFFFFFFFF.
  const Case cases[] = {
      {{0xAA, 0xBB, 0xCC, 0xDD}, {0, 0, 0, 0}},
      {Bytes(8, 0), {0x38, 0xFB, 0x22, 0x84}},
      {{0x61, 0x62, 0x63, 0x64, 0, 0, 0, 0}, {0x3D, 0x4C, 0x33, 0x4B}},
      {{0x61, 0x62, 0x63, 0x64, 0xDE, 0xAD, 0xBE, 0xEF}, {0x3D, 0x4C, 0x33, 0x4B}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (Case c : cases) {
    const RunEnd end = RunUntilEnd(
        [&] { RegenerateBlockCrc(c.block.data(), static_cast<std::uint32_t>(c.block.size())); });
    EXPECT_FALSE(end.ended);
    EXPECT_EQ(end.output, "");
    EXPECT_EQ(Bytes(c.block.end() - 4, c.block.end()), c.stamped);
    EXPECT_EQ(ChecksumOf(c.block), 0u);
  }
}

TEST_F(ABlockChecksum, ReferenceCrcHasItsPublishedCheckValue) {
  constexpr std::string_view kCheckInput = "123456789";
  // Ties the reference to a value from outside this code, since the random tests below trust it.
  EXPECT_EQ(
      Crc32Bzip2({reinterpret_cast<const std::uint8_t*>(kCheckInput.data()), kCheckInput.size()}),
      0xFC891918u);
}

// Whatever the block: the CRC-32/BZIP2 of all words but the last, XOR the last read big-endian.
// The blocks start at every offset from an aligned address, as a byte buffer may.
TEST_F(ABlockChecksum, MatchesTheReferenceCrcOverRandomBlocks) {
  std::mt19937 random(20260101);
  for (int round = 0; round < 400; ++round) {
    const std::size_t words = 1 + random() % 600;
    const std::size_t offset = round % 4;
    Bytes storage(words * 4 + offset);
    for (std::uint8_t& byte : storage) {
      byte = static_cast<std::uint8_t>(random());
    }
    std::uint8_t* block = storage.data() + offset;
    const std::size_t length = words * 4;
    const std::uint32_t expected =
        Crc32Bzip2({block, length - 4}) ^ BigEndianAt(block + length - 4);
    // Must come before the restamp, which overwrites the last word that `expected` was computed
    // from.
    ASSERT_EQ(BlockCrc(block, static_cast<std::uint32_t>(words)), expected)
        << words << " words at offset " << offset;

    RegenerateBlockCrc(block, static_cast<std::uint32_t>(length));
    ASSERT_EQ(BigEndianAt(block + length - 4), Crc32Bzip2({block, length - 4}));
  }
}

// The fast path folds 64 bytes at a time and finishes through the table: lengths around those
// steps, and long blocks, must give what the table-driven form gives.
TEST_F(ABlockChecksum, FastPathEqualsTheTableDrivenFormOnEveryLength) {
  std::mt19937 random(7);
  std::vector<std::size_t> wordCounts;
  // Up to 320 bytes, which covers each count of leftover words after as many as four 64-byte
  // steps.
  for (std::size_t words = 1; words <= 80; ++words) {
    wordCounts.push_back(words);
  }
  for (int round = 0; round < 200; ++round) {
    wordCounts.push_back(1 + random() % 40000);
  }
  for (const std::size_t words : wordCounts) {
    const std::size_t offset = random() % 16;
    Bytes storage(words * 4 + offset);
    for (std::uint8_t& byte : storage) {
      byte = static_cast<std::uint8_t>(random());
    }
    const auto n = static_cast<std::uint32_t>(words);
    ASSERT_EQ(BlockCrc(storage.data() + offset, n), TableDrivenBlockCrc(storage.data() + offset, n))
        << words << " words at offset " << offset;
  }
}

TEST_F(ABlockChecksum, NoticesEveryFlippedBitAndSwappedWords) {
  Bytes block(64);
  for (std::size_t i = 0; i < block.size(); ++i) {
    // 37 is odd, so the 64 bytes all differ and swapping two words is sure to change the block.
    block[i] = static_cast<std::uint8_t>(i * 37 + 11);
  }
  StampWithCrc32Bzip2(block);
  ASSERT_EQ(ChecksumOf(block), 0u);
  // The 512 flips include the 32 bits of the checksum word itself.
  for (std::size_t bit = 0; bit < block.size() * 8; ++bit) {
    Bytes damaged = block;
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_NE(ChecksumOf(damaged), 0u) << "bit " << bit;
  }
  Bytes swapped = block;
  // Swaps the second and sixth words, which a plain XOR of the words would not notice.
  std::swap_ranges(swapped.begin() + 4, swapped.begin() + 8, swapped.begin() + 20);
  EXPECT_NE(ChecksumOf(swapped), 0u);
}

}  // namespace
