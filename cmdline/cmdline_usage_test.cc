// The options table and the wrapping of its descriptions.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cmdline_parser.h"
#include "cmdline/cmdline_test_support.h"

namespace {

using cmdline_test::kKeepDescription;
using cmdline_test::RegisterToolOptions;
using Lines = std::vector<std::string>;

// Pins down the exact text of the options table and the break rules beneath it. ToolParser
// registers the tool's options, ToolTable renders them with fixed widths, and SplitLines cuts the
// result for comparison with ToolTableLines, which describes the three-column layout and is
// adapted for two columns. The remaining table tests build small parsers of their own to isolate
// one rule each. LastBreakPos and WrapLongLine are then tested directly, without a parser.
const std::string kBreak(ClpLineBreak);

// No Parse call is needed, because the table is built from the registrations alone.
TOxlCmdLineParser ToolParser(TClpUsageFormat Format) {
  TOxlCmdLineParser p{TClpProcessArgs{}};
  p.SetUsageFormat(Format);
  RegisterToolOptions(p);
  return p;
}

std::string ToolTable(const TOxlCmdLineParser& p) {
  // The names area needs 2 (prefix) + 2 (short form) + 2 (", ") + 19 ("--keep-special-dirs") = 25
  // columns, below the cap of 30. The gap of 2 then puts descriptions at offset 27.
  return p.FormatOptionsUsage("  ", "main", 102, "  ", 30);
}

// Splits on the platform's line break; a lone LF or CR inside would show as
// a wrong line, which is what the tests want to see.
Lines SplitLines(const std::string& Text) {
  Lines lines;
  size_t start = 0;
  for (;;) {
    size_t end = Text.find(kBreak, start);
    // On the last piece end is npos, so the count is larger than what remains and substr takes the
    // rest. An empty text therefore gives one empty line.
    lines.push_back(Text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + kBreak.size();
  }
  return lines;
}

// `Names` filled to the description column (column 28).
std::string Col(const std::string& Names) { return Names + std::string(27 - Names.size(), ' '); }

// With 102 columns and an indent of 27, each line has room for 75 description bytes. The 167 bytes
// of kKeepDescription split into 75, 75 and 17; the last piece starts with a blank that is
// trimmed, leaving 16.
Lines ToolTableLines() {
  const std::string indent(27, ' ');
  return {
      Col("  -r, --recurse=X") + "Recursively removes empty directories up to level X in the directory ",
      indent + "structure (default X=500).",
      Col("  -d, --remove-main-dir") +
          "Also removes the input directory given on the command line (if empty).",
      Col("  -k, --keep-special-dirs") + kKeepDescription.substr(0, 75),
      indent + kKeepDescription.substr(75, 75),
      indent + "use this option.",
      Col("  -h, --help") + "Show this help.",
      Col("  -V, --version") + "Show application version.",
      Col("      --home") + "Opens program home page in the default browser.",
  };
}

TEST(OptionsTable, ToolTableInThreeColumns) {
  // The substr cuts in ToolTableLines rely on this length, so a changed text stops the test here.
  ASSERT_EQ(kKeepDescription.size(), 167u);
  const std::string table = ToolTable(ToolParser(ufThreeColumns));
  const Lines lines = SplitLines(table);
  EXPECT_EQ(lines, ToolTableLines());
  // Trailing blanks count on an entry's first line, which is not trimmed: the first row is 27 + 69
  // = 96 including the blank after "directory".
  const size_t lengths[] = {96, 53, 97, 102, 102, 43, 42, 52, 74};
  ASSERT_EQ(lines.size(), std::size(lengths));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), lengths[i]) << i + 1;
  // These are the last 6 of 102 bytes. The break falls inside the run of four blanks, which stay
  // on the upper line.
  EXPECT_EQ(lines[3].substr(96), "\",    ");
  EXPECT_EQ(lines[4].substr(27, 9), "\"Hidden\" ");
  EXPECT_EQ(lines[4].back(), ',');
  // No line break after the last entry, and only the platform's breaks.
  EXPECT_NE(table.substr(table.size() - 2), kBreak);
  // Nine lines need eight breaks. Counting bare LF bytes also catches one that is not part of the
  // platform's break.
  size_t breaks = 0;
  for (char c : table) breaks += c == '\n';
  EXPECT_EQ(breaks, 8u);
}

TEST(OptionsTable, ToolTableInTwoColumns) {
  Lines expected = ToolTableLines();
  // Without a separate long column, a long-only option starts right after the prefix. The other
  // rows stay equal because the names area is 25 wide in this format too.
  expected[8] = Col("  --home") + "Opens program home page in the default browser.";
  EXPECT_EQ(SplitLines(ToolTable(ToolParser(ufTwoColumns))), expected);
}

TEST(OptionsTable, ToolTableWithoutColumns) {
  const Lines lines = SplitLines(ToolTable(ToolParser(ufNoColumns)));
  // Six of the seven options appear; "?" is hidden and has no group.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            "  -r, --recurse=X  Recursively removes empty directories up to level X in the "
            "directory structure (default X=500).");
  EXPECT_EQ(lines[2], "  -k, --keep-special-dirs  " + kKeepDescription);
  // Nothing is wrapped in this format: 27 bytes of prefix, names and gap plus 167 of description.
  EXPECT_EQ(lines[2].size(), 194u);
  EXPECT_EQ(lines[3], "  -h, --help  Show this help.");
  EXPECT_EQ(lines[3].size(), 29u);
  EXPECT_EQ(lines[5], "  --home  Opens program home page in the default browser.");
}

TEST(OptionsTable, EmptyResults) {
  for (TClpUsageFormat f : {ufNoColumns, ufTwoColumns, ufThreeColumns}) {
    TOxlCmdLineParser none{TClpProcessArgs{}};
    none.SetUsageFormat(f);
    EXPECT_EQ(none.FormatOptionsUsage("  ", "", 80, "  ", 30), "");

    TOxlCmdLineParser hidden{TClpProcessArgs{}};
    hidden.SetUsageFormat(f);
    // One option is hidden and the other belongs to another group, so the table is empty although
    // options are registered.
    hidden.RegisterOption("a", "all", vtNone, false, true, "All.", "", "");
    hidden.RegisterOption("b", "", vtNone, false, false, "B.", "", "other");
    EXPECT_EQ(hidden.FormatOptionsUsage("  ", "main", 80, "  ", 30), "");
  }
  // A value outside the three formats leaves each entry empty; only line breaks are collected, and
  // the final trim removes them.
  TOxlCmdLineParser p = ToolParser(static_cast<TClpUsageFormat>(5));
  EXPECT_EQ(ToolTable(p), "");
}

// An empty filter admits all groups, including the empty one. Otherwise the match is exact and
// case matters, so "Main" is not "main".
TEST(OptionsTable, GroupFilter) {
  TOxlCmdLineParser p{TClpProcessArgs{}};
  p.SetUsageFormat(ufNoColumns);
  p.RegisterOption("a", "", vtNone, false, false, "A.", "", "main");
  p.RegisterOption("b", "", vtNone, false, false, "B.", "", "");
  p.RegisterOption("c", "", vtNone, false, false, "C.", "", "Main");
  EXPECT_EQ(p.FormatOptionsUsage("", "", 80, " ", 30), "-a A." + kBreak + "-b B." + kBreak + "-c C.");
  EXPECT_EQ(p.FormatOptionsUsage("", "main", 80, " ", 30), "-a A.");
}

TEST(OptionsTable, WidthFallback) {
  const TOxlCmdLineParser p = ToolParser(ufThreeColumns);
  const std::string fallback = p.FormatOptionsUsage("  ", "main", 90, "  ", 30);
  // A names width equal to or above the line length replaces both values with 90 and 30. The two
  // calls cover equality (102 and 102) and excess (41 over 40).
  EXPECT_EQ(p.FormatOptionsUsage("  ", "main", 102, "  ", 102), fallback);
  EXPECT_EQ(p.FormatOptionsUsage("  ", "main", 40, "  ", 41), fallback);
  // Shows that the width matters for this table, so the equalities above are not met by chance.
  EXPECT_NE(ToolTable(p), fallback);
}

// The first entry's description follows its 11 columns of names directly, and "One two " ends at
// exactly column 20. The continuation is indented by the capped 6 plus the gap of 1.
TEST(OptionsTable, NarrowNamesAreaPushesDescriptionsRight) {
  TOxlCmdLineParser p{TClpProcessArgs{}};
  p.SetUsageFormat(ufThreeColumns);
  p.RegisterOption("a", "all", vtNone, false, false, "One two three four.", "", "");
  p.RegisterOption("b", "", vtNone, false, false, "Bee.", "", "");
  // DescColumn is capped at 6; "  -a, --all" is wider and is not cut.
  EXPECT_EQ(p.FormatOptionsUsage("  ", "", 20, " ", 6),
            "  -a, --all One two " + kBreak + "       three four." + kBreak + "  -b   Bee.");
}

// An empty ArgName prints as ARG, and an optional value puts the brackets around its separator
// too. When both names exist only the long form carries the placeholder, hence "-o, --out[=FILE]".
TEST(OptionsTable, PlaceholderForms) {
  TOxlCmdLineParser p{TClpProcessArgs{}};
  p.SetUsageFormat(ufNoColumns);
  p.RegisterOption("", "name", vtOptional, false, false, "N.", "", "");
  p.RegisterOption("o", "out", vtOptional, false, false, "O.", "FILE", "");
  p.RegisterOption("x", "", vtRequired, false, false, "X.", "", "");
  p.RegisterOption("y", "", vtOptional, false, false, "Y.", "N", "");
  EXPECT_EQ(SplitLines(p.FormatOptionsUsage("", "", 80, " ", 30)),
            (Lines{"--name[=ARG] N.", "-o, --out[=FILE] O.", "-x ARG X.", "-y [N] Y."}));
}

TEST(OptionsTable, ShortOnlyPlaceholderIsMeasuredOnlyWithoutLongNames) {
  TOxlCmdLineParser mixed{TClpProcessArgs{}};
  mixed.SetUsageFormat(ufThreeColumns);
  mixed.RegisterOption("x", "", vtRequired, false, false, "Needs x.", "", "");
  mixed.RegisterOption("a", "all", vtNone, false, false, "All.", "", "");
  // Long forms start in column 7; the placeholder of -x runs into it, and
  // its description still starts in column 14.
  EXPECT_EQ(mixed.FormatOptionsUsage("  ", "", 80, "  ", 30),
            "  -x ARG     Needs x." + kBreak + "  -a, --all  All.");

  // With no long names at all, "-x ARG" and "-y [N]" are measured in full at 6 columns, so
  // descriptions start after 2 + 6 + 2.
  TOxlCmdLineParser shortOnly{TClpProcessArgs{}};
  shortOnly.SetUsageFormat(ufThreeColumns);
  shortOnly.RegisterOption("x", "", vtRequired, false, false, "Needs x.", "", "");
  shortOnly.RegisterOption("y", "", vtOptional, false, false, "Maybe y.", "N", "");
  shortOnly.RegisterOption("z", "", vtNone, false, false, "Zed.", "", "");
  EXPECT_EQ(shortOnly.FormatOptionsUsage("  ", "", 80, "  ", 30),
            "  -x ARG  Needs x." + kBreak + "  -y [N]  Maybe y." + kBreak + "  -z      Zed.");

  // Two columns give the same text, as the names area is also 2 + 6 wide.
  shortOnly.SetUsageFormat(ufTwoColumns);
  EXPECT_EQ(shortOnly.FormatOptionsUsage("  ", "", 80, "  ", 30),
            "  -x ARG  Needs x." + kBreak + "  -y [N]  Maybe y." + kBreak + "  -z      Zed.");
}

// The first entry is 11 columns of names plus a gap of 2, which equals the indent of 13, so
// WrapLongLine returns it untouched with its blanks. The last entry loses them when the whole
// table is trimmed.
TEST(OptionsTable, EmptyDescriptionKeepsFillUnlessLast) {
  TOxlCmdLineParser p{TClpProcessArgs{}};
  p.SetUsageFormat(ufTwoColumns);
  p.RegisterOption("a", "all", vtNone, false, false, "", "", "");
  p.RegisterOption("b", "", vtNone, false, false, "", "", "");
  EXPECT_EQ(p.FormatOptionsUsage("  ", "", 80, "  ", 30), "  -a, --all  " + kBreak + "  -b");
}

TEST(OptionsTable, DoesNotDependOnTheParse) {
  // The arguments mix registered options with an unregistered "-x", so the parse has state to
  // record that must not show in the table.
  TOxlCmdLineParser p{TClpProcessArgs{{"vacora.exe", "-r=3", "--help", "-x"}, ""}};
  p.SetArgSource(asArgList);
  p.SetUsageFormat(ufThreeColumns);
  RegisterToolOptions(p);
  const std::string before = ToolTable(p);
  p.Parse();
  EXPECT_EQ(ToolTable(p), before);
  EXPECT_EQ(ToolTable(p), ToolTable(ToolParser(ufThreeColumns)));
}

// Positions are 1-based and the break character itself counts: "a b" gives 2. A limit below 1 or
// beyond the text gives -1, even if the text contains a break.
TEST(LastBreakPos, Positions) {
  const struct {
    const char* text;
    int32_t limit;
    int32_t pos;
  } cases[] = {
      {"", 1, -1},          {"abc", 0, -1},  {"abc", -3, -1}, {"abc", 4, -1},
      {"abc", 3, -1},       {"a b", 3, 2},   {"a b", 1, -1},  {"a b ", 4, 4},
      {"a,b-c", 5, 4},      {"a,b-c", 3, 2}, {"ab.", 3, 3},   {"a&b'c/d?e_f`g\th", 15, -1},
      {"a\x80\xff", 3, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(LastBreakPos(c.text, c.limit), c.pos) << c.text;
}

TEST(LastBreakPos, BreakCharacters) {
  EXPECT_EQ(UsageBreakChars.size(), 27u);
  for (int c = 0; c < 256; ++c) {
    // Appending a char keeps the zero byte as a real third character, so all 256 byte values are
    // tested. Neither "a" nor "b" is a break, which leaves 3 or -1 as the only results.
    const std::string text = std::string("ab") + static_cast<char>(c);
    const bool isBreak = std::string_view(" !\"#$%()*+,-.:;<=>@[\\]^{|}~").find(static_cast<char>(c)) !=
                         std::string_view::npos;
    EXPECT_EQ(LastBreakPos(text, 3), isBreak ? 3 : -1) << c;
  }
}

// Since "|" marks a line break in wrapped, an expected text cannot contain a literal one.
struct WrapCase {
  const char* what;
  std::string line;
  int32_t maxLength;
  int32_t indent;
  std::string wrapped;  // "|" stands for the line break
};

TEST(WrapLongLine, EdgeCases) {
  // A line shorter than maxLength stays whole, but one of exactly that length is split at its last
  // break: "aaaa bbbb" at 9 gives "aaaa " and "bbbb". In the last case the piece limit is 4 - 3 =
  // 1: "cd e" and "f gh" are cut at 4 bytes for want of a break, then the blank before "ij" is a
  // piece of its own and trims to nothing.
  const WrapCase cases[] = {
      {"no wrapping at 0", "aaa bbb ccc ", 0, 2, "aaa bbb ccc "},
      {"negative length treated as 0", "aaa bbb ccc ", -5, 2, "aaa bbb ccc "},
      {"not longer than the indent", "ab  ", 3, 4, "ab  "},
      {"short line loses trailing blanks", "hello world  \t", 50, 2, "hello world"},
      {"exact length split at its last break", "aaaa bbbb", 9, 0, "aaaa |bbbb"},
      {"exact length ending in a break", "aaaa bbb.", 9, 0, "aaaa bbb."},
      {"remainder of exactly the piece limit", "0123456789aaa bbbb", 10, 2, "0123456789|  aaa|  bbbb"},
      {"piece without break cut at the full length", "ab " + std::string(20, 'x'), 10, 2,
       "ab |  xxxxxxxxxx|  xxxxxxxxxx"},
      {"break character stays on the upper line", "one,two-three four", 8, 1, "one,two-| three| four"},
      // Continuation pieces are cut after MaxLength bytes when the piece limit
      // is below 1; a piece of blanks alone leaves a line of indentation.
      {"piece limit below 1", "abcdef ghijkl", 4, 6, "abcd|      ef g|      hijk|      l"},
      {"piece of blanks only", "ab cd ef gh ij", 4, 3, "ab |   cd e|   f gh|   |   ij"},
  };
  for (const WrapCase& c : cases) {
    std::string expected = c.wrapped;
    std::string out;
    // The break is spelled out and passed in explicitly, so the expected text does not depend on
    // the platform.
    for (char ch : expected) out += ch == '|' ? "\r\n" : std::string(1, ch);
    EXPECT_EQ(WrapLongLine(c.line, c.maxLength, c.indent, false, ' ', "\r\n"), out) << c.what;
  }
}

TEST(WrapLongLine, IndentedFirstLineAndOwnCharacters) {
  // When the first line is indented too, it follows the same rule as the others: the limit is 6 -
  // 2 = 4, "aaa " is taken and trimmed, and the dots are added. The final "\n" is trimmed away.
  EXPECT_EQ(WrapLongLine("aaa bbb ccc", 6, 2, true, '.', "\n"), "..aaa\n..bbb\n..ccc");
  // Only blanks are removed from the end, so a printable break stays there.
  EXPECT_EQ(WrapLongLine("aaa bbb ccc", 6, 2, false, '.', "<br>"), "aaa <br>..bbb<br>..ccc<br>");
}

}  // namespace
