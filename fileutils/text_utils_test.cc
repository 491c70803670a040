/*
 * Pins the exact output of the text helpers, and the order and count kept by the string list, with
 * literal inputs and results. Each test builds its own values, so they can run in any order.
 */
#include "fileutils/text_utils.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "fileutils/string_list.h"

TEST(TextUtils, QuoteStr) {
  EXPECT_EQ(QuoteStr(""), "\"\"");
  EXPECT_EQ(QuoteStr("a b"), "\"a b\"");
  EXPECT_EQ(QuoteStr("say \"hi\""), "\"say \"hi\"\"");
}

TEST(TextUtils, IntToText) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(500), "500");
  EXPECT_EQ(IntToText(-7), "-7");
  EXPECT_EQ(IntToText(INT32_MAX), "2147483647");
  // The lowest value has no positive 32-bit counterpart, so a conversion that negates first in 32
  // bits would overflow here.
  EXPECT_EQ(IntToText(INT32_MIN), "-2147483648");
}

TEST(TextUtils, PadRightFillsButNeverShortens) {
  EXPECT_EQ(PadRight("ab", 5), "ab   ");
  EXPECT_EQ(PadRight("ab", 5, '.'), "ab...");
  EXPECT_EQ(PadRight("abcdef", 3), "abcdef");
  EXPECT_EQ(PadRight("ab", 2), "ab");
  EXPECT_EQ(PadRight("ab", 0), "ab");
  // A negative width must not turn into a huge unsigned fill count.
  EXPECT_EQ(PadRight("ab", -4), "ab");
}

TEST(TextUtils, TrimRemovesControlCharactersAndSpaces) {
  EXPECT_EQ(Trim(" \t\r\n x y \x01\x1f "), "x y");
  EXPECT_EQ(TrimRight("  x  "), "  x");
  EXPECT_EQ(TrimLeft("  x  "), "x  ");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("\xC3\xA9"), "\xC3\xA9");  // bytes above 127 are not blanks
}

TEST(StringList, AppendInsertClear) {
  StringList l;
  l.Add("b");
  l.Add("b");
  l.Insert(0, "a");
  // Stops the test on a wrong count, as the indexing below checks no bounds.
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l[0], "a");
  EXPECT_EQ(l.Get(2), "b");
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

TEST(TextUtils, EscapeControlsWritesControlCharactersAsEscapes) {
  struct Case {
    std::string text, shown;
  };
  // The explicit length 3 keeps the NUL, which would otherwise end the text after "x". In "cut",
  // E2 opens a three-byte sequence that breaks off, so 9B counts as a lone byte and is escaped.
  const Case cases[] = {
      {"plain", "plain"},
      {"a\nb", "a\\nb"},
      {"\t\r", "\\t\\r"},
      {std::string("x\0y", 3), "x\\x00y"},
      {"\x1b[2K\rRemoving", "\\x1B[2K\\rRemoving"},
      {"del\x7f", "del\\x7F"},
      {"c1\xc2\x85\xc2\x9b", "c1\\xC2\\x85\\xC2\\x9B"},                  // U+0085, U+009B
      {"\xc2\xa0\xc3\x84\xe2\x80\x9c", "\xc2\xa0\xc3\x84\xe2\x80\x9c"},  // NBSP, Ä, a curly quote
      {"lone\x9b\x80\xff", "lone\\x9B\\x80\xff"},  // not UTF-8: 0x80..0x9F escaped, 0xFF kept
      {"cut\xe2\x9b", "cut\xe2\\x9B"},
      {"\xed\xa0\x80", "\xed\xa0\x80"},  // a lone surrogate's WTF-8 form stays whole
      {"back\\nslash \"q\"", "back\\nslash \"q\""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.text), c.shown) << c.text;
  EXPECT_EQ(QuotePath("a\nb"), "\"a\\nb\"");
  // Byte 84 stays because it completes a valid sequence after C3.
  EXPECT_EQ(QuotePath("/t/\xc3\x84"), "\"/t/\xc3\x84\"");
}
