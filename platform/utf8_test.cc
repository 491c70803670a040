#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case: the bytes, whether surrogates count, and what the first
// sequence decodes to (length 0: not well-formed, with the piece one U+FFFD
// replaces).
TEST(DecodeUtf8, WellFormedAndEachWayOfFailing) {
  struct Case {
    std::string bytes;
    bool surrogates;
    size_t length;
    uint32_t cp;  // when well-formed
    size_t bad;   // when not
  };
  const Case cases[] = {
      {"A", false, 1, 'A', 0},
      {"\xc3\xa9", false, 2, 0xE9, 0},
      {"\xe2\x84\xaa", false, 3, 0x212A, 0},
      {"\xf0\x9f\x98\x80", false, 4, 0x1F600, 0},
      {"\xf4\x8f\xbf\xbf", false, 4, 0x10FFFF, 0},
      // Overlong forms, at every length.
      {"\xc0\xaf", false, 0, 0, 1},
      {"\xc1\xbf", false, 0, 0, 1},
      {"\xe0\x9f\xbf", false, 0, 0, 1},
      {"\xf0\x8f\xbf\xbf", false, 0, 0, 1},
      // Past U+10FFFF, and bytes that start nothing.
      {"\xf4\x90\x80\x80", false, 0, 0, 1},
      {"\xf5\x80\x80\x80", false, 0, 0, 1},
      {"\xff", false, 0, 0, 1},
      {"\x80", false, 0, 0, 1},
      // A lone surrogate's 3-byte form: WTF-8 only.
      {"\xed\xa0\x80", false, 0, 0, 1},
      {"\xed\xa0\x80", true, 3, 0xD800, 0},
      {"\xed\xbf\xbf", true, 3, 0xDFFF, 0},
      {"\xed\x9f\xbf", false, 3, 0xD7FF, 0},
      // Cut short: at the end of the text, or by a byte that continues nothing.
      {"\xe2\x84", false, 0, 0, 2},
      {"\xf0\x9f\x98", false, 0, 0, 3},
      {"\xe2\x84"
       "A",
       false, 0, 0, 2},
      {"\xc3"
       "A",
       false, 0, 0, 1},
      {"\xf0\x9f\x98\xc3\xa9", false, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    uint32_t cp = 0;
    size_t bad = 0;
    EXPECT_EQ(platform::DecodeUtf8(c.bytes, 0, cp, c.surrogates, bad), c.length);
    if (c.length != 0) {
      EXPECT_EQ(cp, c.cp);
    } else {
      EXPECT_EQ(bad, c.bad);
    }
    EXPECT_EQ(platform::DecodeUtf8(c.bytes, 0, cp, c.surrogates), c.length);
  }
}

// A sequence is read where it starts, never past the end of the view.
TEST(DecodeUtf8, ReadsWithinTheView) {
  const std::string text = "a\xc3\xa9";
  uint32_t cp = 0;
  EXPECT_EQ(platform::DecodeUtf8(std::string_view(text).substr(0, 2), 1, cp), 0u);
  EXPECT_EQ(platform::DecodeUtf8(text, 1, cp), 2u);
  EXPECT_EQ(cp, 0xE9u);
}

// Encoding and decoding meet for every code point, surrogates as WTF-8.
TEST(DecodeUtf8, RoundTripsWithAppendUtf8) {
  for (uint32_t c = 0; c <= 0x10FFFF; c += (c < 0x11000 ? 1 : 0x3F)) {
    std::string s;
    platform::AppendUtf8(s, c);
    uint32_t cp = 0;
    ASSERT_EQ(platform::DecodeUtf8(s, 0, cp, true), s.size()) << c;
    ASSERT_EQ(cp, c);
  }
}

}  // namespace
