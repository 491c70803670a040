#include "platform/name_mask.h"

#include <gtest/gtest.h>

namespace {

// Every build matches by code points with one case fold.
TEST(NameMask, MatchesByFoldedCodePoints) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*", "anything", true},
      {".git", ".GIT", true},
      {"*.tmp", "a.b.TMP", true},
      {"*.tmp", "a.tmp.x", false},
      {"a*b*c", "aXXbYYbZc", true},
      {"a*b*c", "aXXbYY", false},
      {"\xc3\x9f", "\xe1\xba\x9e", true},  // ß, capital sharp s
      {"k", "\xe2\x84\xaa", true},         // Kelvin sign
      {"s", "\xc5\xbf", true},             // long s
      {"\xcf\x83", "\xcf\x82", true},      // σ, final sigma
      {"\xc7\x85", "\xc7\x86", true},      // ǅ, ǆ
      {"\xc7\x84", "\xc7\x85", true},      // Ǆ, ǅ
      {"\xc3\xa9", "\xc3\x89", true},      // é, É
      {"e", "\xc3\xa9", false},            // no accent folding
      {"?", "\xf0\x9f\x98\x80", true},     // one emoji, one character
      {"??", "\xf0\x9f\x98\x80", false},
      {"a?c",
       "a\xe2\x84\xaa"
       "c",
       true},
      {"?", "\xff", true},  // a byte outside UTF-8 is one character
      {"x\xff", "X\xff", true},
      {"x\xff", "x\xfe", false},
      {"*\xe2\x84\xaa", "pack", true},  // a folded mask matches the plain form too
      {"", "", true},
      {"", "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::NameMask(c.mask).Matches(c.name), c.matches) << c.mask << " on " << c.name;
  }
}

}  // namespace
