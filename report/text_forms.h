// How the report's values are written as text, shared by its output forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvik::report {

// The text with each control character and each byte that is not part of valid UTF-8 written
// as \xNN: a device's type name is the server's bytes, and must not drive the terminal.
std::string PrintableText(std::string_view text);

// The same rule, and a backslash written as \x5C too: every backslash then begins an escape, so
// that two texts stay two and their bytes can be read back. For the forms that programs read.
std::string ExactText(std::string_view text);

// The same rule, but an odd byte becomes U+FFFD: a page holds Unicode text only.
std::string UnicodeText(std::string_view text);

// Characters a terminal shows for the text (each code point one column).
std::size_t DisplayWidth(std::string_view printable);

std::string HtmlEscaped(std::string_view text);

// "2026-03-02 09:14:07" in the local time zone.
std::string LocalTime(std::uint64_t realtime_usec);

// "2026-03-02T09:14:07+01:00": RFC 3339 in the local time zone, with its offset from UTC, so
// that a time means one instant also in an hour a change of the clocks repeats.
std::string Rfc3339Time(std::uint64_t realtime_usec);

// The release a device last received, "-" for none and "unknown" where its latest flash may
// have left anything; and when it received it, "-" for none.
std::string LastReceivedText(const std::optional<std::string>& release, bool unknown);
std::string LastReceivedTime(const std::optional<std::string>& release, bool unknown,
                             std::uint64_t realtime_usec);

// The texts one after another, `separator` between each two.
std::string Joined(const std::vector<std::string>& texts, std::string_view separator);

// Seconds with three decimals, as the tool prints its flash time; "-" when none.
std::string SecondsText(std::optional<double> seconds);

// A share as a percentage with one decimal; "-" when none.
std::string PercentText(std::optional<double> share);

// The value rounded to three decimals, for the forms that carry numbers.
double Rounded(double value);

}  // namespace quorvik::report
