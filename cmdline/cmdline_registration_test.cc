// Option registration, re-registration and the lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/cmdline_parser.h"
#include "cmdline/cmdline_test_support.h"

namespace {

using cmdline_test::ArgListParser;

// Checks how registrations build and rewrite the option list, how the lookups search it, and that
// parsers own their lists. EmptyParser supplies empty process arguments, which is enough for tests
// that never parse; those that need parsed values start from ArgListParser. Expected indexes
// follow registration order, because records are appended and updated in place.
TOxlCmdLineParser EmptyParser() { return TOxlCmdLineParser(TClpProcessArgs{}); }

TEST(Registration, RegisterOptionStoresEveryField) {
  TOxlCmdLineParser p = EmptyParser();
  // The two true arguments are UserFlag and Hidden. Every value passed differs from the field's
  // default, so a field that was not written would show.
  p.RegisterOption(" r ", "\trecurse\n", vtRequired, true, true, " desc ", " X ", " main ");
  // An assertion and not an expectation, since the next line indexes the list and must not run on
  // an empty one.
  ASSERT_EQ(p.Options().size(), 1u);
  const TClpOption& o = p.Options()[0];
  EXPECT_EQ(o.ShortName, "r");
  EXPECT_EQ(o.LongName, "recurse");
  EXPECT_EQ(o.ValueType, vtRequired);
  EXPECT_EQ(o.NameKind, nkShortAndLong);
  EXPECT_TRUE(o.UserFlag);
  EXPECT_TRUE(o.Hidden);
  EXPECT_FALSE(o.Exists);
  EXPECT_FALSE(o.Processed);
  // Only the names are trimmed.
  EXPECT_EQ(o.Description, " desc ");
  EXPECT_EQ(o.ArgName, " X ");
  EXPECT_EQ(o.Group, " main ");
  EXPECT_EQ(p.FindShortOptionIndex("r"), 0);
  EXPECT_EQ(p.FindLongOptionIndex("recurse"), 0);
}

// ARG is the default of a fresh record. Registration overwrites it with whatever is passed,
// including empty text.
TEST(Registration, EmptyArgNameStaysEmpty) {
  TOxlCmdLineParser p = EmptyParser();
  p.RegisterOption("d", "", vtNone, false, false, "", "", "");
  EXPECT_EQ(p.Options()[0].ArgName, "");
  EXPECT_EQ(p.Options()[0].NameKind, nkShort);
  p.RegisterOption("", "home", vtNone, false, false, "", "", "");
  EXPECT_EQ(p.Options()[1].NameKind, nkLong);
}

// Names are trimmed before they are tested for emptiness, so a pair of blanks is dropped just like
// a pair of empty names, whatever the other arguments hold.
TEST(Registration, BlankNamePairIsIgnored) {
  TOxlCmdLineParser p = EmptyParser();
  p.RegisterOption("  ", " \t ", vtNone, false, false, "d", "A", "g");
  p.RegisterOption("", "", vtNone, false, false, "d", "A", "g");
  EXPECT_TRUE(p.Options().empty());
}

TEST(Registration, ReRegistrationUpdatesInPlace) {
  TOxlCmdLineParser p = EmptyParser();
  p.RegisterOption("h", "help", vtNone, false, false, "first", "", "main");
  p.RegisterOption("d", "", vtNone, false, false, "", "", "");
  // Found by h at index 0, so the list keeps its size and d stays at index 1.
  p.RegisterOption("h", "help", vtOptional, true, true, "second", "N", "other");
  ASSERT_EQ(p.Options().size(), 2u);
  EXPECT_EQ(p.Options()[0].Description, "second");
  EXPECT_EQ(p.Options()[0].ValueType, vtOptional);
  EXPECT_EQ(p.Options()[0].Group, "other");

  // Found by its long name; both names are replaced.
  p.RegisterOption("x", "help", vtNone, false, false, "third", "", "");
  ASSERT_EQ(p.Options().size(), 2u);
  EXPECT_EQ(p.Options()[0].ShortName, "x");

  // Found by its new short name x. The empty long name replaces help, which no lookup can find
  // afterwards.
  p.RegisterOption("x", "", vtNone, false, false, "", "", "");
  EXPECT_EQ(p.Options()[0].LongName, "");
  EXPECT_EQ(p.Options()[0].NameKind, nkShort);
  EXPECT_EQ(p.FindLongOptionIndex("help"), -1);
}

TEST(Registration, ReRegistrationClearsParseStateButKeepsValue) {
  TOxlCmdLineParser p = ArgListParser({"-r=5"});
  // The parse has to come before the second registration, so that there is a state to clear and a
  // value to keep.
  p.RegisterOption("r", "recurse", vtRequired, false, false, "", "X", "");
  p.Parse();
  ASSERT_TRUE(p.Options()[0].Exists);
  ASSERT_TRUE(p.Options()[0].Processed);
  p.RegisterOption("r", "recurse", vtRequired, false, false, "", "X", "");
  EXPECT_FALSE(p.Options()[0].Exists);
  EXPECT_FALSE(p.Options()[0].Processed);
  // Value outlives Exists, so after registering again GetOptionValue would still return 5 while
  // OptionExists says no.
  EXPECT_EQ(p.Options()[0].Value, "5");
  EXPECT_FALSE(p.OptionExists("r"));
}

// Covers the three registration methods, since each passes the flag on by itself.
TEST(Registration, AllowMultipleIsWrittenByEveryRegistration) {
  TOxlCmdLineParser p = ArgListParser({"-x=a", "--exclude=b"});
  p.RegisterOption("x", "exclude", vtRequired, false, false, "", "MASK", "", true);
  p.RegisterShortOption("s", vtNone, false, false, "", "", "", true);
  p.RegisterLongOption("long", vtNone, false, false, "", "", "", true);
  p.RegisterOption("d", "", vtNone, false, false, "", "", "");
  // The flag was left out for d alone. The long-only option has an empty ShortName, which differs
  // from d as well, so the comparison expects true for it.
  for (const TClpOption& o : p.Options())
    EXPECT_EQ(o.AllowMultiple, o.ShortName != "d") << o.ShortName << o.LongName;
  p.Parse();
  // Both spellings lead to one record, and the values keep their command-line order: a from -x,
  // then b from --exclude.
  ASSERT_EQ(p.Options()[0].Values, (std::vector<std::string>{"a", "b"}));

  // A registration again rewrites the flag but, as with Value, keeps the
  // values already found.
  p.RegisterOption("x", "exclude", vtRequired, false, false, "", "MASK", "");
  EXPECT_FALSE(p.Options()[0].AllowMultiple);
  // Read from the record directly, because GetOptionValues answers with an empty list once the
  // flag is off.
  EXPECT_EQ(p.Options()[0].Values, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p.Options()[0].Value, "b");
}

// With duplicates allowed no registration looks for an existing record, so the four calls give
// four records, whichever method is used. The lookups stop at the first match and return index 0
// for both names, which hides the later three from every query by name.
TEST(Registration, DuplicatesWhenAllowed) {
  TOxlCmdLineParser p = EmptyParser();
  p.SetAllowDuplicateOptions(true);
  p.RegisterOption("h", "help", vtNone, false, false, "one", "", "");
  p.RegisterOption("h", "help", vtNone, false, false, "two", "", "");
  p.RegisterShortOption("h", vtNone, false, false, "three", "", "");
  p.RegisterLongOption("help", vtNone, false, false, "four", "", "");
  ASSERT_EQ(p.Options().size(), 4u);
  EXPECT_EQ(p.Options()[1].Description, "two");
  EXPECT_EQ(p.FindShortOptionIndex("h"), 0);
  EXPECT_EQ(p.FindLongOptionIndex("help"), 0);
  EXPECT_EQ(p.FindOptionIndex("help"), 0);
}

// The one-name methods do not trim, unlike RegisterOption, so the blanks become part of the name
// and a lookup for v would miss it.
TEST(Registration, ShortAndLongOnlyRegistrationUsesTheNameAsGiven) {
  TOxlCmdLineParser p = EmptyParser();
  p.RegisterShortOption(" v ", vtNone, false, false, "", "", "");
  EXPECT_EQ(p.Options()[0].ShortName, " v ");
  EXPECT_EQ(p.Options()[0].NameKind, nkShort);
  EXPECT_EQ(p.Options()[0].ArgName, "");

  // An empty name is stored, and no lookup can find it.
  p.RegisterShortOption("", vtNone, false, false, "", "", "");
  p.RegisterLongOption("", vtNone, false, false, "", "", "");
  // Duplicates are off here, yet both calls with an empty name append. The lookup refuses the
  // empty name, so neither call finds the record of the other.
  ASSERT_EQ(p.Options().size(), 3u);
  EXPECT_EQ(p.Options()[1].ShortName, "");
  EXPECT_EQ(p.Options()[1].NameKind, nkShort);
  EXPECT_EQ(p.Options()[2].NameKind, nkLong);
  EXPECT_EQ(p.FindShortOptionIndex(""), -1);
  EXPECT_EQ(p.FindLongOptionIndex(""), -1);
  EXPECT_EQ(p.FindOptionIndex(""), -1);
}

// One starting option and a second registration applied to it, with the names and kind expected
// afterwards. setup is a plain function pointer, so the lambdas assigned to it must not capture
// anything.
struct KindCase {
  const char* what;
  void (*setup)(TOxlCmdLineParser&);
  bool asShort;  // the second registration: RegisterShortOption or RegisterLongOption
  const char* name;
  TClpNameKind kind;
  const char* shortName;
  const char* longName;
};

// The second call passes a name the option already has, of either kind, so it updates that record.
// For example, h/help registered again as short help is found by its long name; help then replaces
// h as the short name and the kind stays nkShortAndLong.
TEST(Registration, NameKindTransitions) {
  auto longHelp = [](TOxlCmdLineParser& p) {
    p.RegisterLongOption("help", vtNone, false, false, "", "", "");
  };
  auto shortV = [](TOxlCmdLineParser& p) { p.RegisterShortOption("v", vtNone, false, false, "", "", ""); };
  auto bothH = [](TOxlCmdLineParser& p) { p.RegisterOption("h", "help", vtNone, false, false, "", "", ""); };
  const KindCase cases[] = {
      {"short name onto a long-only option", longHelp, true, "help", nkShortAndLong, "help", "help"},
      {"short name onto a short-only option", shortV, true, "v", nkShort, "v", ""},
      {"short name onto a two-name option", bothH, true, "help", nkShortAndLong, "help", "help"},
      {"long name onto a short-only option", shortV, false, "v", nkShortAndLong, "v", "v"},
      {"long name onto a long-only option", longHelp, false, "help", nkLong, "", "help"},
      {"long name onto a two-name option", bothH, false, "h", nkShortAndLong, "h", "h"},
  };
  for (const KindCase& c : cases) {
    TOxlCmdLineParser p = EmptyParser();
    c.setup(p);
    if (c.asShort)
      p.RegisterShortOption(c.name, vtRequired, false, false, "new", "", "");
    else
      p.RegisterLongOption(c.name, vtRequired, false, false, "new", "", "");
    // A count of one proves that the second registration found the option and did not append.
    ASSERT_EQ(p.Options().size(), 1u) << c.what;
    const TClpOption& o = p.Options()[0];
    EXPECT_EQ(o.NameKind, c.kind) << c.what;
    EXPECT_EQ(o.ShortName, c.shortName) << c.what;
    EXPECT_EQ(o.LongName, c.longName) << c.what;
    // Shows that the remaining fields were rewritten together with the name.
    EXPECT_EQ(o.Description, "new") << c.what;
  }
}

// The name q is the long name of record 0 and the short name of record 1. FindOptionIndex searches
// all short names before any long one and returns 1, although record 0 comes first. The name b
// exists as a long name alone and is reached by the second search.
TEST(Lookups, ShortNameWinsInFindOptionIndex) {
  TOxlCmdLineParser p = EmptyParser();
  p.RegisterOption("a", "q", vtNone, false, false, "", "", "");
  p.RegisterOption("q", "b", vtNone, false, false, "", "", "");
  EXPECT_EQ(p.FindOptionIndex("q"), 1);
  EXPECT_EQ(p.FindLongOptionIndex("q"), 0);
  EXPECT_EQ(p.FindShortOptionIndex("b"), -1);
  EXPECT_EQ(p.FindOptionIndex("b"), 1);
  EXPECT_EQ(p.FindOptionIndex("zz"), -1);
}

TEST(Lookups, IgnoreCaseFoldsAsciiLettersOnly) {
  TOxlCmdLineParser p = EmptyParser();
  // The escape ends before the l, which is no hexadecimal digit, so the name holds the two bytes
  // C3 A9 between h and lp.
  p.RegisterOption("h", "h\xC3\xA9lp", vtNone, false, false, "", "", "");
  EXPECT_EQ(p.FindShortOptionIndex("H"), -1);
  // The setting is read at each comparison, so options registered before the change are found
  // without registering them again.
  p.SetIgnoreCase(true);
  EXPECT_EQ(p.FindShortOptionIndex("H"), 0);
  // H, L and P are folded, while the two bytes between them match as they stand.
  EXPECT_EQ(p.FindLongOptionIndex("H\xC3\xA9LP"), 0);
  // "\xC3\x89" is the upper case of "\xC3\xA9" in Unicode, but not in ASCII.
  EXPECT_EQ(p.FindLongOptionIndex("H\xC3\x89LP"), -1);
}

TEST(Lookups, CommandsAndStickedParams) {
  TOxlCmdLineParser p = EmptyParser();
  // Nothing is registered yet, so even the empty name has nothing to match.
  EXPECT_EQ(p.FindCommandIndex(""), -1);
  p.RegisterCommand("b", "build");
  // The empty ShortName here is what the empty lookup below finds, at index 1; the first command
  // has both names and is passed over.
  p.RegisterCommand("", "clean");
  EXPECT_EQ(p.FindCommandIndex("build"), 0);
  EXPECT_EQ(p.FindCommandIndex("b"), 0);
  EXPECT_EQ(p.FindCommandIndex("BUILD"), -1);
  // No empty-name rule for commands.
  EXPECT_EQ(p.FindCommandIndex(""), 1);
  p.SetIgnoreCase(true);
  EXPECT_EQ(p.FindCommandIndex("BUILD"), 0);

  p.RegisterStickedParam(2);
  p.RegisterStickedParam(5);
  // Position 2 is registered twice. Both entries are kept, and the lookup returns the first.
  p.RegisterStickedParam(2);
  EXPECT_EQ(p.FindStickedParamIndex(2), 0);
  EXPECT_EQ(p.FindStickedParamIndex(5), 1);
  EXPECT_EQ(p.FindStickedParamIndex(1), -1);
}

// Each field first gets a value other than its default, so a field that InitOption skipped would
// keep it and fail the check. ArgName goes back to ARG and not to empty text.
TEST(InitOption, ResetsEveryField) {
  TClpOption o;
  o.ShortName = "a";
  o.LongName = "b";
  o.Value = "v";
  o.ValueType = vtOptional;
  o.NameKind = nkShortAndLong;
  o.UserFlag = o.Exists = o.Processed = o.Hidden = true;
  o.Description = "d";
  o.ArgName = "N";
  o.Group = "g";
  o.AllowMultiple = true;
  o.Values = {"v"};
  TOxlCmdLineParser::InitOption(o);
  EXPECT_EQ(o.ShortName, "");
  EXPECT_EQ(o.LongName, "");
  EXPECT_EQ(o.Value, "");
  EXPECT_EQ(o.ValueType, vtNone);
  EXPECT_EQ(o.NameKind, nkNone);
  EXPECT_FALSE(o.UserFlag || o.Exists || o.Processed || o.Hidden);
  EXPECT_EQ(o.Description, "");
  EXPECT_EQ(o.ArgName, "ARG");
  EXPECT_EQ(o.Group, "");
  EXPECT_FALSE(o.AllowMultiple);
  EXPECT_TRUE(o.Values.empty());
}

TEST(Ownership, CopiesAreIndependent) {
  TOxlCmdLineParser original = ArgListParser({"-d"});
  original.RegisterOption("d", "", vtNone, false, false, "", "", "");
  // Copied before any parse, so what Parse and RegisterOption do to the copy must leave the
  // original with one option, no parameters and nothing marked as given.
  TOxlCmdLineParser copy = original;
  copy.Parse();
  copy.RegisterOption("e", "", vtNone, false, false, "", "", "");
  EXPECT_TRUE(copy.OptionExists("d"));
  EXPECT_FALSE(original.OptionExists("d"));
  EXPECT_EQ(original.Options().size(), 1u);
  EXPECT_TRUE(original.Params().empty());

  // The parse result and both options travel with the move. The moved-from parser is not used
  // again.
  TOxlCmdLineParser moved = std::move(copy);
  EXPECT_TRUE(moved.OptionExists("d"));
  EXPECT_EQ(moved.Options().size(), 2u);
  // Assignment replaces every list of the original, so d counts as given there although its own
  // Parse never ran.
  original = moved;
  EXPECT_TRUE(original.OptionExists("d"));
}

}  // namespace
