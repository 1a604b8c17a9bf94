// A journal entry's fields by name, for comparing a whole entry at once.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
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
