// Bytes written as hexadecimal digits, two a byte, the more significant digit first.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace filebytes {

// The value of one hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char digit);

// Fills `bytes` from `text`, which must be exactly two digits a byte. False otherwise, and
// `bytes` may then hold part of the text.
bool DecodeHex(std::string_view text, std::span<std::uint8_t> bytes);

}  // namespace filebytes
