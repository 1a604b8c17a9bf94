// Version numbers as people write them: decimal numbers from 0 to 65535 joined by dots, such as
// a release "1.7.3" or a boot code "4.28".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace filebytes {

// The `count` numbers of `text`, each one to five decimal digits; nothing when `text` holds
// another count of numbers, an empty part, a sign, a space or a number above 65535.
std::optional<std::vector<std::uint16_t>> ParseDottedNumbers(std::string_view text,
                                                             std::size_t count);

}  // namespace filebytes
