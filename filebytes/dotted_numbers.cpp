/*
 * Splits text at its dots and converts each part strictly, giving up at the first part that is not
 * a plain number.
 */
#include "filebytes/dotted_numbers.h"

namespace filebytes {

namespace {

std::optional<std::uint16_t> ParseNumber(std::string_view part) {
  // Five digits reach at most 99999, so the 32-bit sum cannot overflow before the range check.
  if (part.empty() || part.size() > 5) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (const char digit : part) {
    if (digit < '0' || digit > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint32_t>(digit - '0');
  }
  if (value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<std::vector<std::uint16_t>> ParseDottedNumbers(std::string_view text,
                                                             std::size_t count) {
  std::vector<std::uint16_t> numbers;
  for (;;) {
    const std::size_t dot = text.find('.');
    // Without a dot this takes all that is left; "1." leaves an empty last part, which is refused.
    const std::optional<std::uint16_t> number = ParseNumber(text.substr(0, dot));
    if (!number) {
      return std::nullopt;
    }
    numbers.push_back(*number);
    if (dot == std::string_view::npos) {
      break;
    }
    text.remove_prefix(dot + 1);
  }
  if (numbers.size() != count) {
    return std::nullopt;
  }
  return numbers;
}

}  // namespace filebytes
