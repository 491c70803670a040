/*
 * Runs ParseIntegerValue over tables of text: accepted notations, malformed input and numbers
 * outside int32_t. A refusal is std::nullopt, so 0 stays an ordinary result. EXPECT_EQ does not
 * stop the loop, so one run reports every failing row.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct DepthCase {
  const char* text;
  std::optional<int32_t> value;
};

TEST(ParseIntegerValue, Notation) {
  // The sign precedes the base prefix: -$10 is -16. Octal &17 gives 1 * 8 + 7 = 15. Leading zeros
  // don't count towards the range limit, as the row ending in 42 shows.
  const DepthCase cases[] = {
      {"7", 7},
      {"0", 0},
      {"-0", 0},
      {"+12", 12},
      {"-1", -1},
      {"007", 7},
      {"$10", 16},
      {"$ff", 255},
      {"x1F", 31},
      {"X1f", 31},
      {"0x10", 16},
      {"0X0a", 10},
      {"-$10", -16},
      {"+0x10", 16},
      {"&17", 15},
      {"%101", 5},
      {"%0000101", 5},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", 2147483647},
      {"%1111111111111111111111111111111", 2147483647},
      {"00000000000000000000000000000000000042", 42},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseIntegerValue(c.text), c.value);
  }
}

TEST(ParseIntegerValue, RefusesWhatIsNoInteger) {
  // A prefix needs a digit after it, and digits must fit the base (&8 and %2 fail). Blanks are not
  // trimmed.
  const char* const cases[] = {
      "",    "+",  "-",  "$",  "x",    "0x",   "&",   "%",  "abc", "7a",    "1 0",   "1.5",  "--1",
      "+-1", "&8", "%2", "$g", "0x-1", "0$10", "1e3", " 7", "7 ",  "\"7\"", "0b101", "x$10",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseIntegerValue(text), std::nullopt);
  }
}

// Values beyond the signed 32-bit range are refused, never cut to their low
// bits (which would turn $100000005 into 5 or $FFFFFFFF into -1).
TEST(ParseIntegerValue, RefusesValuesPastThe32BitRange) {
  // $80000000 and &20000000000 are both 2147483648, one past the maximum; -$80000001 is one below
  // the minimum.
  const char* const cases[] = {
      "2147483648",
      "-2147483649",
      "4294967295",
      "4294967301",
      "99999999999999999999",
      "$80000000",
      "$FFFFFFFF",
      "$100000005",
      "0x1FFFFFFFF",
      "&20000000000",
      "%10000000000000000000000000000000",
      "-$80000001",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseIntegerValue(text), std::nullopt);
  }
}

}  // namespace
