// What an application asks after the parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/cmdline_parser.h"
#include "cmdline/cmdline_test_support.h"

namespace {

using cmdline_test::ArgListParser;
using cmdline_test::ParsedToolParser;
using cmdline_test::RegisterToolOptions;

// Checks the answers an application gets about options, values and positional parameters. Each
// test builds a parser from a literal argument list, parses it and compares the queries with the
// expected results; a few leave Parse out to show that registration alone reports nothing as
// given. These names are the ones that must all come back as absent in that case.
const char* const kToolNames[] = {"r",    "recurse", "d", "remove-main-dir", "k",   "keep-special-dirs", "h",
                                  "help", "?",       "V", "version",         "home"};

// Both names live in one record, so --help marks h as given too. ShortOptionExists and
// LongOptionExists each search one kind of name, and OptionExists accepts a hit from either.
TEST(Queries, LongFormAnswersEveryNameOfTheOption) {
  TOxlCmdLineParser p = ParsedToolParser({"--help"});
  EXPECT_TRUE(p.OptionExists("h"));
  EXPECT_TRUE(p.LongOptionExists("help"));
  EXPECT_TRUE(p.OptionExists("help"));
  EXPECT_TRUE(p.ShortOptionExists("h"));
  EXPECT_FALSE(p.ShortOptionExists("help"));
  EXPECT_FALSE(p.LongOptionExists("h"));
}

TEST(Queries, ShortFormFoundThroughTheLongName) {
  TOxlCmdLineParser p = ParsedToolParser({"-V"});
  EXPECT_TRUE(p.OptionExists("version"));
  // Case counts while IgnoreCase is off, so V does not answer for v.
  EXPECT_FALSE(p.OptionExists("v"));
  EXPECT_TRUE(ParsedToolParser({"-?"}).OptionExists("?"));
}

TEST(Queries, NothingGivenBeforeParseOrWithoutArguments) {
  // The arguments would match registered options, but Exists stays false until Parse has run.
  TOxlCmdLineParser unparsed = ArgListParser({"-h", "-d", "--home"});
  RegisterToolOptions(unparsed);
  TOxlCmdLineParser empty = ParsedToolParser({});
  for (const char* name : kToolNames) {
    EXPECT_FALSE(unparsed.OptionExists(name)) << name;
    EXPECT_FALSE(empty.OptionExists(name)) << name;
    EXPECT_FALSE(empty.ShortOptionExists(name)) << name;
    EXPECT_FALSE(empty.LongOptionExists(name)) << name;
  }
  // The lookups reject an empty name before comparing, so it cannot match an option that lacks one
  // of its names.
  EXPECT_FALSE(empty.OptionExists(""));
}

TEST(Queries, ErrorsAndPresence) {
  // An unregistered option is not given; an option whose occurrence had an
  // error is.
  EXPECT_FALSE(ParsedToolParser({"-x"}).OptionExists("x"));
  EXPECT_TRUE(ParsedToolParser({"-k=1"}).OptionExists("k"));
  EXPECT_TRUE(ParsedToolParser({"-r"}).OptionExists("recurse"));
}

// Presence and value can come from different records. Here --q=long marks the second option
// through its long name, so OptionExists is true, while GetOptionValue picks the first option by
// its short name and returns that one's empty value.
TEST(Queries, NameSharedByTwoOptions) {
  TOxlCmdLineParser p = ArgListParser({"--q=long"});
  p.RegisterOption("q", "alpha", vtRequired, false, false, "", "", "");
  p.RegisterOption("z", "q", vtRequired, false, false, "", "", "");
  p.Parse();
  EXPECT_TRUE(p.OptionExists("q"));
  EXPECT_FALSE(p.ShortOptionExists("q"));
  // The value lookup goes to the short name first.
  EXPECT_EQ(p.GetOptionValue("q", "dflt"), "");
  EXPECT_EQ(p.GetOptionValue("z", "dflt"), "long");
}

// One argument list and the value expected under both names of the option.
struct ValueCase {
  std::vector<std::string> args;
  const char* value;
};

TEST(Queries, GetOptionValue) {
  const ValueCase cases[] = {
      {{"-r=12"}, "12"},      {{"--recurse", "12"}, "12"},
      {{"-r=\"12\""}, "12"},  {{"--recurse=\"\"12\"\""}, "\"12\""},
      {{"-r", "\"x"}, "\"x"}, {{}, ""},
      {{"-r"}, ""},
  };
  for (const ValueCase& c : cases) {
    TOxlCmdLineParser p = ParsedToolParser(c.args);
    // The default 500 differs from every expected value, so a wrong fallback would show. With no
    // arguments, or with -r lacking its value, the registered option still gives empty text.
    EXPECT_EQ(p.GetOptionValue("r", "500"), c.value);
    EXPECT_EQ(p.GetOptionValue("recurse", "500"), c.value);
  }
  // The same -r=12 is typed, but r is not registered here, so its value is not kept under that
  // name and the default comes back.
  TOxlCmdLineParser withoutR = ArgListParser({"-r=12"});
  withoutR.RegisterOption("d", "", vtNone, false, false, "", "", "");
  withoutR.Parse();
  EXPECT_EQ(withoutR.GetOptionValue("r", "500"), "500");
  EXPECT_EQ(withoutR.GetOptionValue("", "500"), "500");
}

TEST(Queries, GetOptionValuesOfARepeatableOption) {
  // The four occurrences of x yield one entry each, under either name. The pair around a b is
  // removed, the separate argument of two quotes becomes empty, the unmatched quote before c
  // stays, and -x= gives an empty entry. The -r argument shows that a single-value option has no
  // list even when given.
  TOxlCmdLineParser p = ArgListParser({"-x=\"a b\"", "--exclude", "\"\"", "-x=\"c", "-x=", "-r=\"5\""});
  RegisterToolOptions(p);
  p.RegisterOption("x", "exclude", vtRequired, false, false, "", "MASK", "main", true);
  p.Parse();
  const std::vector<std::string> expected = {"a b", "", "\"c", ""};
  EXPECT_EQ(p.GetOptionValues("x"), expected);
  EXPECT_EQ(p.GetOptionValues("exclude"), expected);
  EXPECT_EQ(p.GetOptionValue("x", ""), "");  // the last value
  // Only options that collect their values answer.
  EXPECT_TRUE(p.GetOptionValues("r").empty());
  EXPECT_TRUE(p.GetOptionValues("nosuch").empty());
  EXPECT_TRUE(p.GetOptionValues("").empty());
}

// The arguments as typed that PositionalParams leads to.
std::vector<std::string> PositionalArgs(const TOxlCmdLineParser& p) {
  std::vector<std::string> args;
  // The indexes lead into Params and not Argv, which can differ because Params skips empty
  // arguments.
  for (int32_t i : p.PositionalParams()) args.push_back(p.Params()[i].Arg);
  return args;
}

// An argument taken by an option is marked Parsed and so drops out, as 7 does after -r. The
// unknown --bogus and the faulty -k=1 are no plain arguments, yet a and b after them remain. The
// empty argument at the end of one case never gets an entry in Params.
TEST(Queries, PositionalParamsLeaveOutOptionValues) {
  using Texts = std::vector<std::string>;
  const struct {
    std::vector<std::string> args;
    Texts positional;
  } cases[] = {
      {{"-r", "7"}, {}},  // the value is no positional
      {{"-r", "7", "a"}, {"a"}},
      {{"a", "-r=7", "b", "-d"}, {"a", "b"}},
      {{"-d", "a", "-r"}, {"a"}},       // -r found no value
      {{"\"q", "-r", "\"w"}, {"\"q"}},  // a quoted argument is a value of -r too
      {{"-", "--", "a"}, {"a"}},        // a bare prefix stands for nothing
      {{"a", "--", "-r", "7", "--", ""}, {"a", "-r", "7", "--"}},
      {{"--bogus", "a", "-k=1", "b"}, {"a", "b"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(PositionalArgs(ParsedToolParser(c.args)), c.positional);
  }
  // Before the parse there is nothing.
  TOxlCmdLineParser unparsed = ArgListParser({"a"});
  EXPECT_TRUE(unparsed.PositionalParams().empty());
}

// A single quote character is kept because it cannot be both ends of a pair, and doubled quotes
// lose just the outer pair.
TEST(TrimQuotes, RemovesOneEnclosingPair) {
  const struct {
    const char* in;
    char quote;
    const char* out;
  } cases[] = {
      {"", '"', ""},       {"\"", '"', "\""},       {"\"\"", '"', ""},           {"\"a", '"', "\"a"},
      {"a\"", '"', "a\""}, {"\"a b\"", '"', "a b"}, {"\"\"a\"\"", '"', "\"a\""}, {"'a'", '"', "'a'"},
      {"'a'", '\'', "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimQuotes(c.in, c.quote), c.out) << c.in;
}

}  // namespace
