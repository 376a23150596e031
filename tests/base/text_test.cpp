/*
 * Checks the text matching and number parsing helpers on literal strings. A matcher returns the
 * position just past the matched text, or null on a mismatch. The number tests send a table
 * through one loop and check both the value and where parsing stopped.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/text.h"

namespace vetrasc {
namespace {

TEST(TextMatch, PrefixReturnsPositionAfterPrefix) {
  // Kept in a variable because two equal literals need not share one address.
  const char* subject = "-?1F";
  EXPECT_EQ(MatchPrefix(subject, "-?"), subject + 2);
  EXPECT_EQ(MatchPrefix("-", "-?"), nullptr);
  EXPECT_EQ(MatchPrefix(subject, ""), subject);
  EXPECT_EQ(MatchPrefix(nullptr, "a"), nullptr);
  const char* same = "-?";
  EXPECT_EQ(MatchPrefix(same, "-?"), same + 2);
}

TEST(TextMatch, TokenNeedsAControlOrHighByteAfterIt) {
  const char* abs = "abs";
  EXPECT_EQ(MatchToken(abs, "ABS"), abs + 3);
  EXPECT_EQ(MatchToken("absx", "ABS"), nullptr);
  EXPECT_NE(MatchToken("elf rest", "elf"), nullptr);
  EXPECT_NE(MatchToken("elf\x83", "elf"), nullptr);  // a Shift_JIS lead byte follows
  EXPECT_EQ(MatchToken("el", "elf"), nullptr);
}

TEST(TextMatch, WholeComparesTheFullTextIgnoringCase) {
  const char* foo = "Foo";
  EXPECT_EQ(MatchWhole(foo, "FOO"), foo + 3);
  EXPECT_EQ(MatchWhole(foo, "FOOD"), nullptr);
  // The literals are split because "\x83a" would be read as a single hex escape.
  EXPECT_NE(MatchWhole("\x83" "a", "\x83" "A"), nullptr);
  EXPECT_EQ(MatchWhole("\x83", "\xA3"), nullptr);  // only ASCII letters fold
}

TEST(TextSearch, SkipZeros) {
  const char* zeros = "0070";
  EXPECT_EQ(SkipZeros(zeros), zeros + 2);
}

struct NumberCase {
  const char* text;
  uint32_t value;
  size_t stop;  // characters consumed
};

TEST(TextNumbers, ParseHexCases) {
  // The ninth digit of "123456789" no longer fits, so the value saturates and the end stays at 8;
  // leading zeros do not use up digits.
  const NumberCase cases[] = {
      {"x1a", 0x1A, 3},
      {"0x1A2B", 0x1A2B, 6},
      {"123456789", 0xFFFFFFFF, 8},
      {"G", 0, 0},
      {"", 0, 0},
      {"00000000ABCDEF12", 0xABCDEF12, 16},
      {"0X00ff", 0xFF, 6},
  };
  for (const NumberCase& c : cases) {
    // Starts at 1 so that a parser leaving it untouched on empty input fails.
    uint32_t value = 1;
    const char* end = ParseHex(value, c.text);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.stop) << c.text;
  }
}

TEST(TextNumbers, ParseDecimalCases) {
  // Unlike hex, overflow keeps the value so far: 4294967296 yields 429496729 with the "6" unread.
  const NumberCase cases[] = {
      {"4294967295", 4294967295u, 10},
      {"4294967296", 429496729u, 9},
      {"007", 7, 3},
      {"12a", 12, 2},
      {"", 0, 0},
  };
  for (const NumberCase& c : cases) {
    uint32_t value = 1;
    const char* end = ParseDecimal(value, c.text);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.stop) << c.text;
  }
}

}  // namespace
}  // namespace vetrasc
