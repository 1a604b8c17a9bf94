#include "console/console.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/console_key.h"

namespace quorvik {

namespace {

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Narrows as the default locale does: one byte per character up to U+00FF, "?" for any other
// character, a surrogate pair being one character.
void AppendNarrowed(std::string& out, const char16_t* text) {
  for (std::size_t i = 0; text[i] != 0; ++i) {
    const char16_t unit = text[i];
    if (unit <= 0xFF) {
      out.push_back(static_cast<char>(unit));
      continue;
    }
    if (IsHighSurrogate(unit) && IsLowSurrogate(text[i + 1])) {
      ++i;
    }
    out.push_back('?');
  }
}

}  // namespace

void WriteLine(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
}

void WriteText(const char* format, ...) {
  va_list values;
  va_start(values, format);
  std::vfprintf(stdout, format, values);
  va_end(values);
}

void WriteWideText(const char16_t* format, ...) {
  va_list values;
  va_start(values, format);
  std::string out;
  for (std::size_t i = 0; format[i] != 0; ++i) {
    if (format[i] != u'%' || format[i + 1] == 0) {
      const char16_t single[] = {format[i], 0};
      AppendNarrowed(out, single);
      continue;
    }
    switch (format[++i]) {
      case u's':
        if (const char16_t* text = va_arg(values, const char16_t*)) {
          AppendNarrowed(out, text);
        }
        break;
      case u'd':
        out += std::to_string(va_arg(values, int));
        break;
      default:
        out.push_back('%');
        if (format[i] != u'%') {
          const char16_t single[] = {format[i], 0};
          AppendNarrowed(out, single);
        }
        break;
    }
  }
  va_end(values);
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void FlushOutput() {
  std::fflush(stdout);
}

namespace {

bool ReadDecimal(std::int32_t& value) {
  int c = std::getchar();
  while (c != EOF && std::isspace(c)) {
    c = std::getchar();
  }
  const bool negative = c == '-';
  if (c == '-' || c == '+') {
    c = std::getchar();
  }
  if (c == EOF || !std::isdigit(c)) {
    if (c != EOF) {
      std::ungetc(c, stdin);
    }
    return false;
  }
  // Accumulated as a negative number so that the most negative value fits.
  constexpr std::int64_t kLimit = -std::int64_t{std::numeric_limits<std::int32_t>::min()};
  std::int64_t magnitude = 0;
  bool tooLarge = false;
  for (; c != EOF && std::isdigit(c); c = std::getchar()) {
    if (!tooLarge) {
      magnitude = magnitude * 10 + (c - '0');
      tooLarge = magnitude > kLimit;
    }
  }
  if (c != EOF) {
    std::ungetc(c, stdin);
  }
  if (tooLarge || (!negative && magnitude == kLimit)) {
    return false;
  }
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

}  // namespace

bool ReadInteger(std::int32_t& value) {
  const bool read = ReadDecimal(value);
  // The operator's one typed line is done: whatever is typed from now on waits, unechoed, for
  // the final key wait.
  HoldConsoleKeys();
  return read;
}

int ReadKeyNoEcho() {
  return ReadConsoleKey();
}

}  // namespace quorvik
