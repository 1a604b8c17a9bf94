/*
 * Computes the checksum of a code block and stamps it into the block's last word. BuildCrcTable
 * must have filled the shared table before a checksum is computed, since both the table-driven
 * path and the folding path read it. Stamping and checking both go through BlockCrc, which yields
 * 0 once the stored word matches the data.
 */
#include "image/block_crc.h"

#include <bit>
#include <cstring>

#include "image/crc_folding.h"

namespace quorvik::image {

std::uint32_t CrcTable[256];

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;

constexpr std::uint32_t ReverseBytes(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00) | ((value << 8) & 0x00FF0000) | (value << 24);
}

std::uint32_t LoadLittleEndianWord(const std::uint8_t* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = ReverseBytes(word);
  }
  return word;
}

}  // namespace

void BuildCrcTable() {
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t a = i << 24;
    for (int bit = 0; bit < 8; ++bit) {
      a = (a & 0x80000000) != 0 ? (a << 1) ^ kPolynomial : a << 1;
    }
    // For i = 1, seven shifts bring the bit to the top and the eighth leaves 0x04C11DB7, stored as
    // 0xB71DC104.
    CrcTable[i] = ReverseBytes(a);
  }
}

std::uint32_t TableDrivenBlockCrc(const void* words, std::uint32_t n) {
  if (n == 0) {
    return 0xFFFFFFFF;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(words);
  // Inverting the first word equals adding it to a register of 0xFFFFFFFF; with n = 1 the two
  // inversions cancel and the word comes back byte-reversed.
  std::uint32_t a = ~LoadLittleEndianWord(bytes);
  for (std::uint32_t i = 1; i < n; ++i) {
    a = (a >> 8) ^ CrcTable[a & 0xFF];
    a = (a >> 8) ^ CrcTable[a & 0xFF];
    a = (a >> 8) ^ CrcTable[a & 0xFF];
    a = (a >> 8) ^ CrcTable[a & 0xFF];
    a ^= LoadLittleEndianWord(bytes + std::size_t{i} * 4);
  }
  return ReverseBytes(~a);
}

// Every word but the last goes through the CRC; the last is added as it stands, read most
// significant byte first. The table-driven form does exactly that, a word at a time.
std::uint32_t BlockCrc(const void* words, std::uint32_t n) {
  if (n == 0 || !CrcFoldingAvailable()) {
    return TableDrivenBlockCrc(words, n);
  }
  const auto* bytes = static_cast<const std::uint8_t*>(words);
  const std::size_t crcBytes = std::size_t{n - 1} * 4;
  const std::uint32_t lastWord = ReverseBytes(LoadLittleEndianWord(bytes + crcBytes));
  return ~FoldCrc(0xFFFFFFFF, bytes, crcBytes) ^ lastWord;
}

void StampBlockCrc(std::uint8_t* block, std::uint32_t length) {
  std::uint8_t* checksumWord = block + length - 4;
  // The last word is XORed into the result, so it has to be zero here for BlockCrc to return the
  // bare CRC.
  std::memset(checksumWord, 0, 4);
  const std::uint32_t crc = BlockCrc(block, length / 4);
  checksumWord[0] = static_cast<std::uint8_t>(crc >> 24);
  checksumWord[1] = static_cast<std::uint8_t>(crc >> 16);
  checksumWord[2] = static_cast<std::uint8_t>(crc >> 8);
  checksumWord[3] = static_cast<std::uint8_t>(crc);
}

}  // namespace quorvik::image
