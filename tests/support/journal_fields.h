// A journal entry's fields by name, for comparing a whole entry at once.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

using JournalFields = std::map<std::string, std::string>;

// `entry` as "NAME=value" texts; a text without "=" or a name sent twice fails the test.
inline JournalFields FieldsOf(const std::vector<std::string>& entry) {
  JournalFields fields;
  for (const std::string& field : entry) {
    const std::size_t equals = field.find('=');
    if (equals == std::string::npos) {
      ADD_FAILURE() << "a field without a value: " << field;
      continue;
    }
    if (!fields.emplace(field.substr(0, equals), field.substr(equals + 1)).second) {
      ADD_FAILURE() << "a field sent twice: " << field;
    }
  }
  return fields;
}

// Whether `text` is a fresh random identifier (version 4, variant 10) in lower-case canonical
// text form, with its version and variant digits where that form has them.
inline bool IsRandomUuidText(const std::string& text) {
  constexpr std::string_view kShape = "xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx";
  if (text.size() != kShape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    const bool fits = kShape[i] == 'x' ? hex
                      : kShape[i] == 'V'
                          ? std::string_view("89ab").find(c) != std::string_view::npos
                          : c == kShape[i];
    if (!fits) {
      return false;
    }
  }
  return true;
}
