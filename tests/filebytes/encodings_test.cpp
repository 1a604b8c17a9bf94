/*
 * Checks the conversions between file bytes, text and numbers: hex digits to bytes, dotted numbers
 * to a list, and little-endian fields both ways. The first two run through tables in which most
 * inputs are malformed and must be refused whole.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filebytes/dotted_numbers.h"
#include "filebytes/hex.h"
#include "filebytes/little_endian.h"

namespace {

TEST(DecodeHex, TakesExactlyTwoDigitsOfEitherCaseAByte) {
  struct Case {
    const char* text;
    bool decoded;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"0123456789abcdef", true, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
      {"A1B2C3D4e5f60718", true, {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18}},
      {"0123456789abcde", false, {}},
      {"0123456789abcdef0", false, {}},
      {"0123456789abcdeg", false, {}},
      {"0123456789abcde ", false, {}},
      {"-123456789abcdef", false, {}},
  };
  for (const Case& c : cases) {
    // The size of the output decides how many digits are wanted: 8 bytes take exactly 16, so 15
    // and 17 are both refused.
    std::vector<std::uint8_t> bytes(8);
    EXPECT_EQ(filebytes::DecodeHex(c.text, bytes), c.decoded) << c.text;
    // After a refusal the buffer's content is left unchecked; do not rely on it.
    if (c.decoded) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

TEST(ParseDottedNumbers, TakesTheCountOfNumbersFrom0To65535) {
  using Numbers = std::optional<std::vector<std::uint16_t>>;
  struct Case {
    const char* text;
    std::size_t count;
    Numbers numbers;
  };
  // A number has one to five digits: 00001 is 1, but 000001 is refused although its value would
  // fit. 65536 has five digits and is one too large.
  const std::vector<Case> cases = {
      {"1.7.3", 3, std::vector<std::uint16_t>{1, 7, 3}},
      {"4.28", 2, std::vector<std::uint16_t>{4, 28}},
      {"65535.0.00001", 3, std::vector<std::uint16_t>{65535, 0, 1}},
      {"65536.0.0", 3, std::nullopt},
      {"000001.0.0", 3, std::nullopt},
      {"1.7", 3, std::nullopt},
      {"1.7.3.4", 3, std::nullopt},
      {"1..3", 3, std::nullopt},
      {"1.7.", 3, std::nullopt},
      {".7.3", 3, std::nullopt},
      {"1.+7.3", 3, std::nullopt},
      {"1.-7.3", 3, std::nullopt},
      {"1.7 .3", 3, std::nullopt},
      {"", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filebytes::ParseDottedNumbers(c.text, c.count), c.numbers) << c.text;
  }
}

TEST(LittleEndian, FieldsAreTheirBytesLeastSignificantFirst) {
  std::uint8_t bytes[6] = {};
  // 0x80400000 is stored as 00 00 40 80, and 0xC0DE after it as DE C0.
  filebytes::WriteLittleEndian32(bytes, 0x80400000);
  filebytes::WriteLittleEndian16(bytes + 4, 0xC0DE);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 6),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x40, 0x80, 0xDE, 0xC0}));
  EXPECT_EQ(filebytes::ReadLittleEndian32(bytes), 0x80400000u);
  EXPECT_EQ(filebytes::ReadLittleEndian16(bytes + 4), 0xC0DE);
}

}  // namespace
