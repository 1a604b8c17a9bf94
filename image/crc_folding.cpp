#include "image/crc_folding.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "image/block_crc.h"

namespace quorvik::image {

std::uint32_t TableCrc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  // The table's entries are byte-reversed, so the register is kept reversed while it runs.
  std::uint32_t a = __builtin_bswap32(crc);
  for (std::size_t i = 0; i < length; ++i) {
    a = (a >> 8) ^ CrcTable[(a ^ bytes[i]) & 0xFF];
  }
  return __builtin_bswap32(a);
}

#if defined(__x86_64__) || defined(__i386__)

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;
constexpr std::size_t kLaneBytes = 16;
constexpr std::size_t kStrideBytes = 4 * kLaneBytes;

// x^power mod (x^32 + kPolynomial): what one bit moved `power` places on is worth.
constexpr std::uint64_t PowerOfX(unsigned power) {
  std::uint32_t remainder = 1;
  for (unsigned i = 0; i < power; ++i) {
    remainder = (remainder & 0x80000000) != 0 ? (remainder << 1) ^ kPolynomial : remainder << 1;
  }
  return remainder;
}

#define QUORVIK_FOLDING_TARGET __attribute__((target("pclmul,ssse3,sse4.1")))

// Sixteen bytes as one 128-bit polynomial, the first byte holding the highest terms.
QUORVIK_FOLDING_TARGET inline __m128i LoadLane(const std::uint8_t* bytes) {
  const __m128i firstByteHighest =
      _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
                          firstByteHighest);
}

// Moves a lane `distance` bits further on: its high half times x^(distance+64), its low half
// times x^distance, both modulo the polynomial.
struct FoldConstants {
  __m128i factors;
};

QUORVIK_FOLDING_TARGET inline FoldConstants FoldBy(unsigned distance) {
  return {_mm_set_epi64x(static_cast<long long>(PowerOfX(distance)),
                         static_cast<long long>(PowerOfX(distance + 64)))};
}

QUORVIK_FOLDING_TARGET inline __m128i Fold(__m128i lane, FoldConstants by) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, by.factors, 0x01),
                       _mm_clmulepi64_si128(lane, by.factors, 0x10));
}

QUORVIK_FOLDING_TARGET std::uint32_t FoldLanes(std::uint32_t crc, const std::uint8_t* bytes,
                                               std::size_t length) {
  const FoldConstants byStride = FoldBy(8 * kStrideBytes);
  __m128i lanes[4];
  for (std::size_t lane = 0; lane < 4; ++lane) {
    lanes[lane] = LoadLane(bytes + lane * kLaneBytes);
  }
  // The register's starting value counts as if added to the first 32 bits of the data.
  lanes[0] = _mm_xor_si128(lanes[0], _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
  bytes += kStrideBytes;
  length -= kStrideBytes;
  for (; length >= kStrideBytes; bytes += kStrideBytes, length -= kStrideBytes) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
      lanes[lane] = _mm_xor_si128(Fold(lanes[lane], byStride), LoadLane(bytes + lane * kLaneBytes));
    }
  }
  const FoldConstants byLane = FoldBy(8 * kLaneBytes);
  __m128i folded = _mm_xor_si128(_mm_xor_si128(Fold(lanes[0], FoldBy(8 * 3 * kLaneBytes)),
                                               Fold(lanes[1], FoldBy(8 * 2 * kLaneBytes))),
                                 _mm_xor_si128(Fold(lanes[2], byLane), lanes[3]));
  for (; length >= kLaneBytes; bytes += kLaneBytes, length -= kLaneBytes) {
    folded = _mm_xor_si128(Fold(folded, byLane), LoadLane(bytes));
  }
  // What is left is congruent to the whole data: the table finishes it, then the tail.
  alignas(16) std::uint8_t remainder[kLaneBytes];
  _mm_store_si128(
      reinterpret_cast<__m128i*>(remainder),
      _mm_shuffle_epi8(folded, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
  return TableCrc(TableCrc(0, remainder, kLaneBytes), bytes, length);
}

}  // namespace

bool CrcFoldingAvailable() {
  static const bool available = __builtin_cpu_supports("pclmul") &&
                                __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
  return available;
}

std::uint32_t FoldCrc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  return length < kStrideBytes ? TableCrc(crc, bytes, length) : FoldLanes(crc, bytes, length);
}

#else

bool CrcFoldingAvailable() {
  return false;
}

std::uint32_t FoldCrc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  return TableCrc(crc, bytes, length);
}

#endif

}  // namespace quorvik::image
