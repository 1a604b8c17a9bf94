#include "report/text_forms.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace quorvik::report {
namespace {

// The length of the valid UTF-8 sequence that starts the text, or 0.
std::size_t Utf8Length(std::string_view text) {
  // The text must not be empty.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) {
      return 0;
    }
    // Each following byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 = 0xE9.
    code = (code << 6) | (next & 0x3F);
  }
  // The least code that needs each length, indexed by length. A smaller code is an overlong form:
  // C0 80 decodes to 0, below 0x80. Surrogates and the control characters 0x80 to 0x9F are refused
  // as well.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
      (code >= 0x80 && code < 0xA0)) {
    return 0;
  }
  return length;
}

template <typename Odd>
std::string Cleaned(std::string_view text, Odd odd, bool backslash_is_odd = false) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = Utf8Length(text);
    const auto byte = static_cast<unsigned char>(text[0]);
    if (length == 0 ||
        (length == 1 && (byte < 0x20 || byte == 0x7F || (backslash_is_odd && byte == '\\')))) {
      odd(out, byte);
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

void PutEscaped(std::string& out, unsigned char byte) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  return Cleaned(text, PutEscaped);
}

std::string ExactText(std::string_view text) {
  return Cleaned(text, PutEscaped, true);
}

// Works per byte: a broken sequence of two bytes becomes two replacement characters.
std::string UnicodeText(std::string_view text) {
  return Cleaned(text, [](std::string& out, unsigned char) { out += "\xEF\xBF\xBD"; });
}

std::size_t DisplayWidth(std::string_view printable) {
  std::size_t width = 0;
  for (const char c : printable) {
    // Continuation bytes have the form 10xxxxxx and are skipped, so the two bytes of an accented
    // letter count as one column.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++width;
    }
  }
  return width;
}

std::string HtmlEscaped(std::string_view text) {
  std::string out;
  // Going byte by byte is enough, because the characters escaped here are ASCII and never occur
  // inside a longer UTF-8 sequence.
  for (const char c : UnicodeText(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string LocalTime(std::uint64_t realtime_usec) {
  // The fraction of a second is dropped, not rounded.
  const std::time_t seconds = static_cast<std::time_t>(realtime_usec / 1000000);
  std::tm fields{};
  localtime_r(&seconds, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
  return text;
}

std::string Rfc3339Time(std::uint64_t realtime_usec) {
  const std::time_t seconds = static_cast<std::time_t>(realtime_usec / 1000000);
  std::tm fields{};
  localtime_r(&seconds, &fields);
  char text[48];
  // Always 24 characters, which the buffer holds: %z gives +HHMM, and RFC 3339 wants +HH:MM.
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &fields);
  return std::string(text, length - 2) + ':' + (text + length - 2);
}

std::string LastReceivedText(const std::optional<std::string>& release, bool unknown) {
  if (unknown) {
    return "unknown";
  }
  return release ? *release : "-";
}

std::string LastReceivedTime(const std::optional<std::string>& release, bool unknown,
                             std::uint64_t realtime_usec) {
  return release || unknown ? LocalTime(realtime_usec) : "-";
}

std::string SecondsText(std::optional<double> seconds) {
  if (!seconds) {
    return "-";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", *seconds);
  return text;
}

std::string PercentText(std::optional<double> share) {
  if (!share) {
    return "-";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", *share * 100);
  return text;
}

// Flash times are kept as float, and widening one to double shows stray digits: 12.3 becomes
// 12.3000002 and comes back here as 12.3.
double Rounded(double value) {
  return std::round(value * 1000) / 1000;
}

std::string Joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string text;
  for (const auto& each : texts) {
    if (!text.empty()) {
      text += separator;
    }
    text += each;
  }
  return text;
}

}  // namespace quorvik::report
