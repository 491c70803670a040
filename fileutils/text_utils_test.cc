#include "fileutils/text_utils.h"

#include <gtest/gtest.h>

#include <climits>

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
  EXPECT_EQ(IntToText(INT32_MIN), "-2147483648");
}

TEST(TextUtils, PadRightFillsButNeverShortens) {
  EXPECT_EQ(PadRight("ab", 5), "ab   ");
  EXPECT_EQ(PadRight("ab", 5, '.'), "ab...");
  EXPECT_EQ(PadRight("abcdef", 3), "abcdef");
  EXPECT_EQ(PadRight("ab", 2), "ab");
  EXPECT_EQ(PadRight("ab", 0), "ab");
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
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l[0], "a");
  EXPECT_EQ(l.Get(2), "b");
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}
