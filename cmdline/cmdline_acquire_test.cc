// Splitting a raw command line, classifying arguments, and where the
// arguments come from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/cmdline_parser.h"
#include "cmdline/cmdline_test_support.h"
#include "fileutils/text_utils.h"
#include "platform/platform.h"

namespace {

using cmdline_test::kSlashIsPrefix;
using Words = std::vector<std::string>;

// Checks what happens before a parse: cutting a raw text into words, giving one argument its kind,
// and filling Argv from the chosen source. Tables pair an input with its exact result, and
// expectations that depend on the slash go through kSlashIsPrefix, so the same rows hold on either
// kind of platform. No test here calls Parse, so the lists it fills stay empty. Except in the test
// of the default constructor, parsers are built on a TClpProcessArgs, which keeps the arguments of
// the test process out of the results.
struct SplitCase {
  const char* text;
  Words words;
};

// The quotes stay in the words, so a later stage can still tell a quoted argument from a plain
// one. In the row with --dir= the quote after "=" opens a section, and the space in "My Dir"
// therefore splits nothing. In the last row the backslash does not escape, so the quote before the
// space ends the word and b" becomes a word of its own.
TEST(SplitCommandLine, Words) {
  const SplitCase cases[] = {
      {"", {}},
      {"   ", {}},
      {"prog  a   b", {"prog", "a", "b"}},
      {"  lead trail  ", {"lead", "trail"}},
      // Only the space separates; tabs and control bytes are ordinary.
      {"a\tb c", {"a\tb", "c"}},
      {"a\x01z", {"a\x01z"}},
      // A quote opens a section only after a space or "=".
      {"x \"a b\" c", {"x", "\"a b\"", "c"}},
      {"--dir=\"C:\\My Dir\" -d", {"--dir=\"C:\\My Dir\"", "-d"}},
      {"x =\"a b\"", {"x", "=\"a b\""}},
      {"a\"b c", {"a\"b", "c"}},
      // A quote as the very first byte opens nothing.
      {"\"a b\" c", {"\"a", "b\"", "c"}},
      // Inside a section a quote closes the word only before a space.
      {"x \"a\"b c\" d", {"x", "\"a\"b c\"", "d"}},
      {"x \"\" y", {"x", "\"\"", "y"}},
      {"x \"a\"  y", {"x", "\"a\"", "y"}},
      {"x \"ab\"", {"x", "\"ab\""}},
      // An unclosed section ends with the text.
      {"x \"a  b", {"x", "\"a  b"}},
      // The backslash is an ordinary byte.
      {"a\\\" b", {"a\\\"", "b"}},
      {"x \"a\\\" b\"", {"x", "\"a\\\"", "b\""}},
  };
  for (const SplitCase& c : cases) {
    // The splitter appends, so a list shared between cases would carry words over.
    Words words;
    SplitCommandLine(c.text, words);
    EXPECT_EQ(words, c.words) << "text: [" << c.text << "]";
  }
}

TEST(SplitCommandLine, AppendsToTheList) {
  Words words{"kept"};
  SplitCommandLine("a b", words);
  EXPECT_EQ(words, (Words{"kept", "a", "b"}));
}

struct ClassifyCase {
  const char* arg;
  TClpParamType type;
};

TEST(ClassifyArg, Rules) {
  const TClpParamType slashShort = kSlashIsPrefix ? ptShortOption : ptValue;
  // Without the slash as prefix even "/r=5" is a plain ptValue: a separator matters only after an
  // option prefix, just as in "a=b".
  const TClpParamType slashInvalid = kSlashIsPrefix ? ptInvalidOption : ptValue;
  const TClpParamType slashWithValue = kSlashIsPrefix ? ptShortOptionWithValue : ptValue;
  const ClassifyCase cases[] = {
      {"--", ptEndOfOptions},
      {"\"", ptQuoted},
      {"\"-r\"", ptQuoted},
      {"-", ptInvalidOption},
      {"-=", ptInvalidOption},
      {"--=", ptInvalidOption},
      {"--a", ptLongOption},
      {"---", ptLongOption},
      {"--a=1", ptLongOptionWithValue},
      {"--=1", ptLongOptionWithValue},
      {"-a", ptShortOption},
      {"-dk", ptShortOption},
      {"-\"x\"", ptShortOption},
      {"-a=1", ptShortOptionWithValue},
      {"-=1", ptShortOptionWithValue},
      {"a", ptValue},
      {"a=b", ptValue},
      {"D:\\SomeDir", ptValue},
      {"\t-a", ptValue},
      {" -a", ptValue},
      {"/", slashInvalid},
      {"/=", slashInvalid},
      {"/h", slashShort},
      {"/?", slashShort},
      {"/r=5", slashWithValue},
  };
  // An empty source is enough, because ClassifyArg reads nothing of the parser but its
  // end-of-options marker.
  TOxlCmdLineParser p(TClpProcessArgs{});
  for (const ClassifyCase& c : cases) EXPECT_EQ(p.ClassifyArg(c.arg), c.type) << c.arg;
}

TEST(ClassifyArg, OwnMarkerComparedExactly) {
  TOxlCmdLineParser p(TClpProcessArgs{});
  // Ignoring case does not reach the marker, which is compared byte for byte. "--END" therefore
  // falls through to the long options, and "--", no longer the marker, is a prefix without a name.
  p.SetIgnoreCase(true);
  p.SetEndOfOptionsMarker("--end");
  EXPECT_EQ(p.ClassifyArg("--end"), ptEndOfOptions);
  EXPECT_EQ(p.ClassifyArg("--END"), ptLongOption);
  EXPECT_EQ(p.ClassifyArg("--"), ptInvalidOption);
  // The marker is tested before the leading quote, so it wins over ptQuoted.
  p.SetEndOfOptionsMarker("\"stop");
  EXPECT_EQ(p.ClassifyArg("\"stop"), ptEndOfOptions);
}

TEST(IsOptionPrefixChar, FollowsThePlatform) {
  EXPECT_TRUE(TOxlCmdLineParser::IsOptionPrefixChar('-'));
  EXPECT_EQ(TOxlCmdLineParser::IsOptionPrefixChar('/'), kSlashIsPrefix);
  EXPECT_FALSE(TOxlCmdLineParser::IsOptionPrefixChar('+'));
  EXPECT_FALSE(TOxlCmdLineParser::IsOptionPrefixChar('\0'));
}

TEST(Acquisition, CommandLineSourceSplitsTheRawText) {
  TOxlCmdLineParser p(TClpProcessArgs{{"ignored.exe", "x"}, "   prog.exe  -d \"C:\\a b\""});
  EXPECT_EQ(p.ArgSource(), asCommandLine);
  EXPECT_EQ(p.CommandLine(), "prog.exe  -d \"C:\\a b\"");
  // The text splits into three words; the first is the program and is dropped here, while
  // CommandLine keeps it.
  EXPECT_EQ(p.Argv(), (Words{"-d", "\"C:\\a b\""}));
  EXPECT_EQ(p.ArgCount(), 2);

  // CommandLine drops every leading blank, the splitter only spaces: a
  // leading tab is a word of its own and takes the program's place.
  TOxlCmdLineParser tab(TClpProcessArgs{{}, "\t prog.exe -d"});
  EXPECT_EQ(tab.CommandLine(), "prog.exe -d");
  EXPECT_EQ(tab.Argv(), (Words{"prog.exe", "-d"}));
}

TEST(Acquisition, CommandLineOfOneWordOrNoneGivesNoArguments) {
  // ReadArgs copies only when there are at least two words, so it never steps past the start of an
  // empty list.
  for (const char* text : {"", "   ", "prog.exe", "  prog.exe  "}) {
    TOxlCmdLineParser p(TClpProcessArgs{{}, text});
    EXPECT_TRUE(p.Argv().empty()) << text;
    EXPECT_EQ(p.ArgCount(), 0);
  }
}

TEST(Acquisition, ArgListSourceTakesTheListAfterTheProgram) {
  TOxlCmdLineParser p(TClpProcessArgs{{"C:\\My Tools\\vacora.exe", "-d", "", "D:\\Some Dir", "a\"b"}, "raw"});
  EXPECT_EQ(p.CommandLine(), "raw");
  p.SetArgSource(asArgList);
  EXPECT_EQ(p.ArgSource(), asArgList);
  // Only arguments holding a space are quoted; nothing is escaped.
  EXPECT_EQ(p.CommandLine(), "\"C:\\My Tools\\vacora.exe\" -d  \"D:\\Some Dir\" a\"b");
  // Here the list itself sets the boundaries: the empty argument stays an element and counts,
  // though in the joined text it shows only as a double space.
  EXPECT_EQ(p.Argv(), (Words{"-d", "", "D:\\Some Dir", "a\"b"}));
  EXPECT_EQ(p.ArgCount(), 4);
  // Switching back reads the source again, and "raw" is a single word that stands for the program.
  p.SetArgSource(asCommandLine);
  EXPECT_EQ(p.CommandLine(), "raw");
  EXPECT_EQ(p.ArgCount(), 0);
}

TEST(Acquisition, ArgListOfTheProgramOnlyOrEmpty) {
  for (const Words& list : {Words{}, Words{"vacora.exe"}}) {
    TOxlCmdLineParser p(TClpProcessArgs{list, ""});
    p.SetArgSource(asArgList);
    EXPECT_EQ(p.ArgCount(), 0);
  }
}

TEST(Acquisition, DefaultParserReadsTheProcess) {
  TOxlCmdLineParser p;
  EXPECT_EQ(p.CommandLine(), TrimLeft(platform::RawCommandLine()));
  p.SetArgSource(asArgList);
  Words expected = platform::ProcessArgs();
  // Erasing at begin() of an empty vector is undefined, so a process without arguments needs this
  // test.
  if (!expected.empty()) expected.erase(expected.begin());
  EXPECT_EQ(p.Argv(), expected);
  EXPECT_EQ(p.ArgCount(), static_cast<int32_t>(expected.size()));
}

TEST(Acquisition, FreshParserState) {
  // The source does hold the argument "a", yet Params is empty below, since only Parse fills it.
  TOxlCmdLineParser p(TClpProcessArgs{{"p", "a"}, "p a"});
  EXPECT_EQ(p.UsageFormat(), ufTwoColumns);
  EXPECT_EQ(p.EndOfOptionsMarker(), "--");
  EXPECT_EQ(p.CommandPosition(), -1);
  EXPECT_FALSE(p.IgnoreCase());
  EXPECT_FALSE(p.AllowDuplicateOptions());
  EXPECT_TRUE(p.Options().empty());
  EXPECT_TRUE(p.Params().empty());
  EXPECT_TRUE(p.Errors().empty());
  EXPECT_TRUE(p.Command().empty());
  p.SetUsageFormat(ufThreeColumns);
  EXPECT_EQ(p.UsageFormat(), ufThreeColumns);
}

}  // namespace
