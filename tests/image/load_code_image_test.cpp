/*
 * Runs LoadCodeImage against the fake resource layer and checks the image it returns or the way it
 * ends the run. LoadFrom installs a resource, runs the loader and hands back both the ending and
 * the image; the fake's call log then shows how far loading got. Sizes are chosen to fall on
 * either side of the loader's limits, and damaged streams are built from a good one so that each
 * has a single fault. On success the test owns the buffer and frees it.
 */
#include <gtest/gtest.h>

#include <new>
#include <random>
#include <string>
#include <vector>

#include "image/code_image.h"
#include "tests/image/fake_resources.h"
#include "tests/support/run_harness.h"
#include "tools/zlib_stream.h"

using namespace quorvik::image;
using namespace quorvik::pack;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Size in bytes that the replaced operator new[] below refuses; 0 refuses nothing.
std::size_t refusedArraySize = 0;

Bytes Noise() {
  // The fixed seed makes each call return the same bytes, so separately built streams and blocks
  // agree.
  std::mt19937 random(7);
  Bytes bytes(3001);
  for (std::uint8_t& byte : bytes) {
    byte = static_cast<std::uint8_t>(random());
  }
  return bytes;
}

// Part noise, part zeros: its stream is longer than 1024 bytes and shorter than itself.
Bytes CompressibleBytes() {
  Bytes bytes = Noise();
  // 3001 bytes of noise and 5113 zeros.
  bytes.resize(8114, 0);
  return bytes;
}

Bytes Padded(Bytes stream, std::size_t size) {
  // Also cuts: the stream is longer than 1024 bytes, so padding it to 1023 or 1024 shortens it.
  stream.resize(size, 0);
  return stream;
}

std::string Ending(const std::string& message) {
  return message + "\nPress space to exit\n";
}

struct Load {
  RunEnd end;
  CodeImage image;
};

Load LoadFrom(FakeResource resource) {
  SetFakeResource(std::move(resource));
  // Stays null and empty when the run ends, because the assignment is then never reached.
  CodeImage image{nullptr, 0};
  const RunEnd end = RunUntilEnd([&] { image = LoadCodeImage(); });
  return {end, image};
}

TEST(LoadingTheCodeImage, InflatesTheCarriedStreamIntoAWritableBuffer) {
  const Bytes block = CompressibleBytes();
  const Load load = LoadFrom({.bytes = Deflate(block)});
  ASSERT_FALSE(load.end.ended) << load.end.output;
  EXPECT_EQ(load.end.output, "");
  EXPECT_EQ(FakeResourceCalls(),
            (std::vector<std::string>{"find IMAGE 1001", "size", "load", "lock"}));
  ASSERT_EQ(load.image.length, block.size());
  EXPECT_EQ(Bytes(load.image.buffer, load.image.buffer + load.image.length), block);
  // The write would fault if the buffer lay in read-only memory.
  load.image.buffer[0] ^= 0xFF;
  delete[] load.image.buffer;
}

struct LoadingFailure {
  const char* what;
  FakeResource resource;
  const char* message;
  std::vector<std::string> calls;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of LoadingFailure. It
// names the case instead of dumping its bytes.
void PrintTo(const LoadingFailure& failure, std::ostream* out) {
  *out << failure.what;
}

class AResourceThatCannotBeUsed : public ::testing::TestWithParam<LoadingFailure> {};

TEST_P(AResourceThatCannotBeUsed, EndsTheRunAtItsStep) {
  const Load load = LoadFrom(GetParam().resource);
  EXPECT_TRUE(load.end.ended);
  EXPECT_EQ(load.end.exitCode, 1);
  EXPECT_EQ(load.end.output, Ending(GetParam().message));
  // The exact log proves that no resource call follows the one that failed.
  EXPECT_EQ(FakeResourceCalls(), GetParam().calls);
}

const std::vector<std::string> kFindAndSize = {"find IMAGE 1001", "size"};
const std::vector<std::string> kUpToLoad = {"find IMAGE 1001", "size", "load"};
// Also the log of failures in inflation, which starts after the lock and makes no further resource
// call.
const std::vector<std::string> kUpToLock = {"find IMAGE 1001", "size", "load", "lock"};

// The 1023-byte resource is also set to fail loading, so the size message proves that the size is
// checked first; at 1024 bytes the load is reached. Noise does not compress, so its stream is
// longer than the 3001 bytes it inflates to.
INSTANTIATE_TEST_SUITE_P(
    EachStep, AResourceThatCannotBeUsed,
    ::testing::Values(
        LoadingFailure{
            "missing", {.present = false}, "CODE RESOURCE NOT FOUND", {"find IMAGE 1001"}},
        LoadingFailure{"size query failing",
                       {.bytes = Deflate(CompressibleBytes()), .reportedSize = 0},
                       "CODE RESOURCE TOO SMALL",
                       kFindAndSize},
        LoadingFailure{"1023 bytes, refused before loading",
                       {.bytes = Padded(Deflate(CompressibleBytes()), 1023), .loads = false},
                       "CODE RESOURCE TOO SMALL",
                       kFindAndSize},
        LoadingFailure{"1024 bytes that cannot be loaded",
                       {.bytes = Padded(Deflate(CompressibleBytes()), 1024), .loads = false},
                       "COULD NOT LOAD CODE RESOURCE",
                       kUpToLoad},
        LoadingFailure{"cannot be locked",
                       {.bytes = Deflate(CompressibleBytes()), .locks = false},
                       "COULD NOT LOCK CODE RESOURCE",
                       kUpToLock},
        // The inflater ignores bytes after a complete stream, so padding sets the resource's
        // size against the inflated size exactly.
        LoadingFailure{"inflating to its own size",
                       {.bytes = Padded(Deflate(CompressibleBytes()), CompressibleBytes().size())},
                       "CODE DECOMPRESSION DIDN'T!!!",
                       kUpToLock},
        LoadingFailure{"inflating to fewer bytes",
                       {.bytes = Deflate(Noise())},
                       "CODE DECOMPRESSION DIDN'T!!!",
                       kUpToLock}));

TEST(LoadingTheCodeImage, AcceptsAnInflatedSizeOneByteAboveTheResourceSize) {
  const Bytes block = CompressibleBytes();
  // The resource is 8113 bytes and inflates to 8114, the smallest growth accepted; the equal size
  // is refused above.
  const Load load = LoadFrom({.bytes = Padded(Deflate(block), block.size() - 1)});
  ASSERT_FALSE(load.end.ended) << load.end.output;
  EXPECT_EQ(load.image.length, block.size());
  delete[] load.image.buffer;
}

// A zlib header with these method and flag bits, its check bits made right again.
Bytes WithHeader(Bytes stream, std::uint8_t method, std::uint8_t flagBits) {
  stream[0] = method;
  // A zlib header read as a big-endian 16-bit number must be a multiple of 31. For 0x77 and 0x80,
  // 0x7780 leaves 26, so 5 is added and the second byte becomes 0x85. The low five bits of
  // `flagBits` must be clear for the OR to act as an addition.
  const unsigned remainder = ((unsigned{method} << 8) | flagBits) % 31;
  stream[1] = static_cast<std::uint8_t>(flagBits | (remainder == 0 ? 0 : 31 - remainder));
  return stream;
}

TEST(LoadingTheCodeImage, EndsTheRunOnAStreamTheInflaterRejects) {
  const Bytes stream = Deflate(CompressibleBytes());
  // Keeps the stream cut in half above the minimum resource size, so that the inflater refuses it
  // and not the size check.
  ASSERT_GT(stream.size() / 2, 1024u);
  Bytes badCheckBits = stream;
  // Changes the header number by one, so it is no longer a multiple of 31.
  badCheckBits[1] ^= 0x01;
  Bytes reservedBlockType = stream;
  // Byte 2 is the first after the header; its bits 1 and 2 are the block type, and both set is the
  // reserved type 3.
  reservedBlockType[2] |= 0x06;
  Bytes badAdler = stream;
  // The stream ends with its Adler-32, so the data inflates in full before the mismatch shows.
  badAdler.back() ^= 0x01;
  const std::pair<const char*, Bytes> streams[] = {
      {"header check bits", badCheckBits},
      {"method other than deflate", WithHeader(stream, 0x77, 0x80)},
      {"preset dictionary", WithHeader(stream, 0x78, 0xA0)},
      {"reserved block type", reservedBlockType},
      {"early end", Bytes(stream.begin(), stream.begin() + stream.size() / 2)},
      {"Adler-32 mismatch", badAdler},
  };
  for (const auto& [what, damaged] : streams) {
    const Load load = LoadFrom({.bytes = damaged});
    EXPECT_TRUE(load.end.ended) << what;
    EXPECT_EQ(load.end.exitCode, 1) << what;
    EXPECT_EQ(load.end.output, Ending("CODE DECOMPRESSION FAILED")) << what;
  }
}

TEST(LoadingTheCodeImage, EndsTheRunWhenTheBlockCannotBeAllocated) {
  const Bytes block = CompressibleBytes();
  refusedArraySize = block.size();
  const Load load = LoadFrom({.bytes = Deflate(block)});
  // Reset before the checks, so that later tests can allocate this size again.
  refusedArraySize = 0;
  EXPECT_TRUE(load.end.ended);
  EXPECT_EQ(load.end.exitCode, 1);
  EXPECT_EQ(load.end.output, Ending("CODE DECOMPRESSION FAILED"));
}

}  // namespace

// Lets a test refuse the allocation of one size of array.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  // Without the zero test, a request for an empty array would be refused while the switch is off.
  if (size != 0 && size == refusedArraySize) {
    return nullptr;
  }
  try {
    // Goes through the ordinary form so that a plain delete[] matches; its exception must be
    // turned into null because this function is noexcept.
    return ::operator new[](size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
