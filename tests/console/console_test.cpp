/*
 * Checks the exact bytes the console functions write and how much input ReadInteger consumes. Each
 * case runs inside RunUntilEnd, which takes the input text and gives back the output to compare.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "console/console.h"
#include "tests/support/run_harness.h"

using namespace quorvik;

namespace {

std::string Written(const std::function<void()>& write) {
  return RunUntilEnd(write).output;
}

TEST(WriteLine, AnEmptyTextWritesOnlyTheLineEnd) {
  EXPECT_EQ(Written([] { WriteLine(""); }), "\n");
  EXPECT_EQ(Written([] { WriteLine("accepted"); }), "accepted\n");
}

// The width in %04d counts the sign, so -5 becomes -005, and 12.3454 is rounded to 12.345.
TEST(WriteText, EndsALineOnlyWhereTheFormatDoes) {
  EXPECT_EQ(Written([] {
              WriteText("Found : %s", "R7");
              WriteText("#%04d", -5);
              WriteText("complete (%.3fsecs)\n", 12.3454);
            }),
            "Found : R7#-005complete (12.345secs)\n");
}

TEST(WriteWideText, NarrowsEachCharacterAsTheDefaultLocaleDoes) {
  // Characters up to U+00FF become the byte of the same value, and others a question mark. A
  // surrogate pair yields one mark, not two, and a lone surrogate yields one without swallowing
  // the z after it. The expected "\xe9" is split from the "e" because a hex escape would take that
  // letter as another digit.
  const std::pair<const char16_t*, std::string> cases[] = {
      {u"Operator", "Operator"},
      {u"Ren\u00e9e \u00ff",
       "Ren\xe9"
       "e \xff"},
      {u"\u0100\u20ac.", "??."},
      {u"x\U0001F600y", "x?y"},
      {u"\xd800z", "?z"},
      {u"", ""},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(Written([text = name] { WriteWideText(u"Access as %s : %s\n", text, u"Full"); }),
              "Access as " + expected + " : Full\n");
  }
}

TEST(WriteWideText, WritesANullTextAsNothing) {
  EXPECT_EQ(Written([] {
              WriteWideText(u"Access as %s : %s\n", static_cast<const char16_t*>(nullptr), u"");
            }),
            "Access as  : \n");
  EXPECT_EQ(Written([] { WriteWideText(u"%d%% %d\n", 42, -7); }), "42% -7\n");
  // A conversion it does not know is written as it stands, taking no value.
  EXPECT_EQ(Written([] { WriteWideText(u"%x %\u0100 %s\n", u"R7"); }), "%x %? R7\n");
}

struct ReadCase {
  const char* input;
  // Empty when the read has to fail.
  std::optional<std::int32_t> number;
  const char* leftUnread;
};

TEST(ReadInteger, ReadsOneNumberAndLeavesTheRestOfTheLine) {
  // Leading white space is skipped across lines. A number out of range is consumed whole although
  // the read fails, leaving " 1", while "abc" stays unread; a sign without digits is consumed, so
  // "-x" leaves "x".
  const ReadCase cases[] = {
      {"  42abc\n", 42, "abc\n"},
      {"\n\n \t\n7\n", 7, "\n"},
      {"-5 9", -5, " 9"},
      {"+12", 12, ""},
      {"00042", 42, ""},
      {"2147483647", 2147483647, ""},
      {"-2147483648", INT32_MIN, ""},
      {"2147483648", std::nullopt, ""},
      {"-2147483649", std::nullopt, ""},
      {"99999999999999999999999 1", std::nullopt, " 1"},
      {"abc\n", std::nullopt, "abc\n"},
      {"", std::nullopt, ""},
      {"   \n\n", std::nullopt, ""},
      {"-x", std::nullopt, "x"},
  };
  for (const ReadCase& test : cases) {
    // No case reads -99, so finding it afterwards shows that a failed read left the value alone.
    std::int32_t value = -99;
    bool read = false;
    std::string rest;
    RunUntilEnd(
        [&] {
          read = ReadInteger(value);
          // Drains the input in the same run, which shows where ReadInteger stopped.
          for (int c; (c = std::getchar()) != EOF;) {
            rest.push_back(static_cast<char>(c));
          }
        },
        test.input);
    EXPECT_EQ(read, test.number.has_value()) << "input \"" << test.input << "\"";
    EXPECT_EQ(value, test.number.value_or(-99)) << "input \"" << test.input << "\"";
    EXPECT_EQ(rest, test.leftUnread) << "input \"" << test.input << "\"";
  }
}

}  // namespace
