// The names of the JSON report: exact where they are valid, and given back
// exactly beside a readable form where they are not.
#include <gtest/gtest.h>

#include <string>

#include "app/report/report.h"
#include "platform/conventions.h"

namespace {

TEST(JsonPathMembers, ValidNamesAreEscapedAndCarryNoSecondField) {
  EXPECT_EQ(JsonPathMembers("a\"b\\c\nd\te\x01\x7f\xc3\xa4\xf0\x9f\x98\x80"),
            "\"path\": \"a\\\"b\\\\c\\nd\\te\\u0001\x7f\xc3\xa4\xf0\x9f\x98\x80\"");
  EXPECT_EQ(JsonPathMembers(""), "\"path\": \"\"");
}

TEST(JsonPathMembers, IllFormedNamesComeBackExactly) {
  // (name, "path" with U+FFFD for each ill-formed piece, "path_hex" where
  // names are bytes, where they are UTF-16 code units)
  struct Case {
    std::string name, shown, bytes_hex, units_hex;
  };
  const std::string r = "\xef\xbf\xbd";
  const Case cases[] = {
      {"a\xff", "a" + r, "61ff", "0061fffd"},
      {"\xc3\x28", r + "(", "c328", "fffd0028"},
      {"\xe6\x97", r, "e697", "fffd"},                             // cut short: one piece
      {"\xc0\xaf", r + r, "c0af", "fffdfffd"},                     // overlong form
      {"\xed\xa0\x80z", r + r + r + "z", "eda0807a", "d800007a"},  // unpaired high surrogate
      {"\xed\xb0\x80\xf0\x9f\x98\x80", r + r + r + "\xf0\x9f\x98\x80", "edb080f09f9880", "dc00d83dde00"},
      {"\xf4\x90\x80\x80", r + r + r + r, "f4908080", "fffdfffdfffdfffd"},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    const std::string hex = platform::kNamesAreUtf16 ? c.units_hex : c.bytes_hex;
    EXPECT_EQ(JsonPathMembers(c.name), "\"path\": \"" + c.shown + "\", \"path_hex\": \"" + hex + "\"")
        << c.bytes_hex;
  }
}

}  // namespace
