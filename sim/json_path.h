// JSON paths as fleet messages name values: `$` for the whole file, then `.key` and `[index]`.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace vorlane_sim {

// A key that is not a plain word is written as a JSON string, so a message stays one line.
inline std::string JsonChild(const std::string& path, const std::string& key) {
  const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  });
  return plain ? path + "." + key
               : path + "[" +
                     nlohmann::json(key).dump(-1, ' ', true,
                                              nlohmann::json::error_handler_t::replace) +
                     "]";
}

inline std::string JsonElement(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

}  // namespace vorlane_sim
