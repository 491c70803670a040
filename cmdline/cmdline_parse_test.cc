// Parsing argument lists against the tool's options, commands and sticked
// parameters.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cmdline/cmdline_parser.h"
#include "cmdline/cmdline_test_support.h"

namespace {

using cmdline_test::ArgListParser;
using cmdline_test::kSlashIsPrefix;
using cmdline_test::ParsedToolParser;
using cmdline_test::RegisterToolOptions;
using Texts = std::vector<std::string>;

// Runs argument lists through Parse and compares the outcome: option states, errors, unknown
// parameters, unparsed arguments and the record kept for each argument. Errors and unknown
// parameters are flattened into texts joined by "|", so a whole list, its order included, is
// compared at once. The indexes in those texts count Params, where empty arguments have no
// element. Most table rows go through CheckCase on the tool's options, while tests of other
// settings register their own options and call Parse themselves, in that order.
std::vector<std::string> ErrorTexts(const TOxlCmdLineParser& p) {
  std::vector<std::string> out;
  for (const TClpError& e : p.Errors())
    out.push_back(e.Arg + "|" + e.Message + "|" + std::to_string(e.ParamIndex));
  return out;
}

std::vector<std::string> UnknownTexts(const TOxlCmdLineParser& p) {
  std::vector<std::string> out;
  for (const TClpUnknownParam& u : p.UnknownParams())
    out.push_back(u.Arg + "|" + std::to_string(u.ParamIndex));
  return out;
}

// One argument list with its complete expected outcome. An empty field is a claim too: it says
// that nothing of that sort was recorded.
struct ParseCase {
  Texts args;
  // Options that must exist afterwards (by short name, else long name) with
  // their Value; every other option must not exist.
  std::map<std::string, std::string> given;
  Texts errors;   // "Arg|Message|ParamIndex"
  Texts unknown;  // "Arg|ParamIndex"
  Texts unparsed;
};

void CheckCase(const ParseCase& c) {
  std::string label;
  // The brackets keep empty arguments and inner spaces visible when a row fails.
  for (const std::string& a : c.args) label += "[" + a + "] ";
  SCOPED_TRACE(label);
  TOxlCmdLineParser p = ParsedToolParser(c.args);
  // Visits every registered option, so one that was set by mistake fails the row even though the
  // row does not name it.
  for (const TClpOption& o : p.Options()) {
    // The short name is the key whichever form was typed: "--recurse 7" is expected under "r", and
    // "home" goes by its long name because it has no short one.
    const std::string key = o.ShortName.empty() ? o.LongName : o.ShortName;
    auto it = c.given.find(key);
    EXPECT_EQ(o.Exists, it != c.given.end()) << "option " << key;
    // HandleOption sets both flags for a registered option, also when its value is missing or
    // refused.
    EXPECT_EQ(o.Processed, o.Exists) << "option " << key;
    EXPECT_EQ(o.Value, it != c.given.end() ? it->second : "") << "option " << key;
  }
  EXPECT_EQ(ErrorTexts(p), c.errors);
  EXPECT_EQ(UnknownTexts(p), c.unknown);
  EXPECT_EQ(p.UnparsedArgs(), c.unparsed);
}

TEST(Parse, PortableCases) {
  // Short options are not bundled: "-dk" is looked up as the one name "dk". After "-r" the
  // argument "-5" has the kind of an option, so it is not taken as a value and gives a second
  // error. "/" is listed among the portable rows because it ends as an unknown parameter either
  // way, as an invalid option or as a plain value.
  const ParseCase cases[] = {
      {{}, {}, {}, {}, {}},
      {{"-r=5", "D:\\SomeDir"}, {{"r", "5"}}, {"D:\\SomeDir|Unknown parameter|1"}, {"D:\\SomeDir|1"}, {}},
      {{"--recurse", "7", "D:\\SomeDir"},
       {{"r", "7"}},
       {"D:\\SomeDir|Unknown parameter|2"},
       {"D:\\SomeDir|2"},
       {}},
      {{"-r", "D:\\SomeDir"}, {{"r", "D:\\SomeDir"}}, {}, {}, {}},
      // A quoted argument serves as a value, quotes kept.
      {{"-r", "\"C:\\a b\""}, {{"r", "\"C:\\a b\""}}, {}, {}, {}},
      {{"-r"}, {{"r", ""}}, {"r|Option requires value|0"}, {}, {}},
      {{"-r="}, {{"r", ""}}, {}, {}, {}},
      {{"-r=a=b"}, {{"r", "a=b"}}, {}, {}, {}},
      {{"-k=1"}, {{"k", ""}}, {"k|Option does not accept value|0"}, {}, {}},
      {{"--home=x"}, {{"home", ""}}, {"home|Option does not accept value|0"}, {}, {}},
      {{"-x"}, {}, {"x|Unregistered option|0"}, {}, {}},
      {{"-dk"}, {}, {"dk|Unregistered option|0"}, {}, {}},
      {{"--d"}, {}, {"d|Unregistered option|0"}, {}, {}},
      {{"-home"}, {}, {"home|Unregistered option|0"}, {}, {}},
      {{"-?"}, {{"?", ""}}, {}, {}, {}},
      {{"--?"}, {}, {"?|Unregistered option|0"}, {}, {}},
      {{"--HELP"}, {}, {"HELP|Unregistered option|0"}, {}, {}},
      {{"--=5"}, {}, {"|Unregistered option|0"}, {}, {}},
      {{"-"}, {}, {"-|Unknown parameter|0"}, {"-|0"}, {}},
      {{"/"}, {}, {"/|Unknown parameter|0"}, {"/|0"}, {}},
      {{"-="}, {}, {"-=|Unknown parameter|0"}, {"-=|0"}, {}},
      {{"\"quoted\""}, {}, {"\"quoted\"|Unknown parameter|0"}, {"\"quoted\"|0"}, {}},
      {{"--", "-h"}, {}, {}, {}, {"-h"}},
      {{"a", "--", "b", "--", "-d"}, {}, {"a|Unknown parameter|0"}, {"a|0"}, {"b", "--", "-d"}},
      // The marker is no value: r stays without one.
      {{"-r", "--"}, {{"r", ""}}, {"r|Option requires value|0"}, {}, {}},
      {{"-r", "-5"}, {{"r", ""}}, {"r|Option requires value|0", "5|Unregistered option|1"}, {}, {}},
      {{"-r", "5", "-r", "9"}, {{"r", "9"}}, {}, {}, {}},
      // An occurrence without a value keeps the earlier value.
      {{"-r=5", "-r"}, {{"r", "5"}}, {"r|Option requires value|1"}, {}, {}},
      {{"-d", "-d", "--remove-main-dir"}, {{"d", ""}}, {}, {}, {}},
      {{"-h", "x", "y"}, {{"h", ""}}, {"x|Unknown parameter|1", "y|Unknown parameter|2"}, {"x|1", "y|2"}, {}},
  };
  for (const ParseCase& c : cases) CheckCase(c);
}

// Values and value differ when an occurrence gives nothing: "-x=a -x" yields the entries "a" and
// "", while Value stays "a".
struct RepeatCase {
  Texts args;
  Texts values;       // Values of the option "x"/"exclude", quotes kept
  std::string value;  // its Value: the last value given
  Texts errors;
};

// An option registered with AllowMultiple keeps one entry per occurrence;
// the options beside it keep their one value.
TEST(Parse, RepeatableOptionKeepsEveryOccurrence) {
  const RepeatCase cases[] = {
      {{}, {}, "", {}},
      {{"-x=a"}, {"a"}, "a", {}},
      {{"-x=a", "--exclude", "b", "-x", "\"c d\"", "--exclude=*.tmp"},
       {"a", "b", "\"c d\"", "*.tmp"},
       "*.tmp",
       {}},
      {{"-x=a", "-x=a"}, {"a", "a"}, "a", {}},
      {{"-x="}, {""}, "", {}},
      // An occurrence without its value still counts, with an empty entry.
      {{"-x=a", "-x", "-d"}, {"a", ""}, "a", {"x|Option requires value|1"}},
      {{"-x"}, {""}, "", {"x|Option requires value|0"}},
      {{"-x", "a", "-r=1", "-x=b", "-r=2"}, {"a", "b"}, "b", {}},
      {{"--", "-x=a"}, {}, "", {}},
  };
  for (const RepeatCase& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "] ";
    SCOPED_TRACE(label);
    // Each row needs a new parser, because results of an earlier Parse would remain.
    TOxlCmdLineParser p = ArgListParser(c.args);
    RegisterToolOptions(p);
    // Registered after the tool's options, which is why it is read back below as the last one.
    p.RegisterOption("x", "exclude", vtRequired, false, false, "", "MASK", "main", true);
    p.Parse();
    const TClpOption& x = p.Options().back();
    EXPECT_EQ(x.Values, c.values);
    EXPECT_EQ(x.Value, c.value);
    // Every occurrence adds an entry, be it an empty one, so an empty list means that the option
    // never occurred.
    EXPECT_EQ(x.Exists, !c.values.empty());
    EXPECT_EQ(ErrorTexts(p), c.errors);
    // r does not collect: its last value counts.
    EXPECT_TRUE(p.Options()[0].Values.empty());
    // The one row that gives r passes "-r=1" and then "-r=2", hence the fixed "2".
    if (p.OptionExists("r")) {
      EXPECT_EQ(p.GetOptionValue("r", ""), "2");
    }
  }
}

TEST(Parse, RepeatableOptionsWithoutRequiredValue) {
  // The first "-o" is followed by an option and gets an empty entry, "-o=1" gives "1", and the
  // last one takes "p". "-v=1" is refused with an error at index 2 but still counts as an
  // occurrence, so v ends with three empty entries.
  TOxlCmdLineParser p = ArgListParser({"-v", "-o", "-v=1", "-o=1", "-o", "p", "--verbose"});
  p.RegisterOption("v", "verbose", vtNone, false, false, "", "", "", true);
  p.RegisterOption("o", "", vtOptional, false, false, "", "", "", true);
  p.Parse();
  // A value that an option refuses is not one of its values.
  EXPECT_EQ(p.Options()[0].Values, (Texts{"", "", ""}));
  EXPECT_EQ(p.Options()[1].Values, (Texts{"", "1", "p"}));
  EXPECT_EQ(ErrorTexts(p), (Texts{"v|Option does not accept value|2"}));
}

TEST(Parse, SlashFollowsThePlatform) {
  if (kSlashIsPrefix) {
    CheckCase({{"/h"}, {{"h", ""}}, {}, {}, {}});
    CheckCase({{"/?"}, {{"?", ""}}, {}, {}, {}});
    // The slash is a short prefix only, so the long name "help" is not found through it.
    CheckCase({{"/help"}, {}, {"help|Unregistered option|0"}, {}, {}});
    CheckCase({{"/r", "3"}, {{"r", "3"}}, {}, {}, {}});
  } else {
    // "/h" is a path here, and a value for an option that takes one.
    CheckCase({{"/h"}, {}, {"/h|Unknown parameter|0"}, {"/h|0"}, {}});
    CheckCase({{"/?"}, {}, {"/?|Unknown parameter|0"}, {"/?|0"}, {}});
    // A leading slash does not make an option here, so the path has the kind ptValue and can
    // follow "-r" as its value.
    CheckCase({{"-r", "/data/SomeDir"}, {{"r", "/data/SomeDir"}}, {}, {}, {}});
  }
}

TEST(Parse, ParamsRecordClassNameAndValue) {
  // Leaving out the empty argument makes the two counts drift apart: "-x=1" is element 3 of
  // Params, the index its error carries, but has ArgIndex 4.
  TOxlCmdLineParser p = ParsedToolParser({"-r=5", "", "--recurse", "7", "-x=1", "plain", "--", "-d"});
  struct Expected {
    const char* arg;
    const char* name;
    const char* value;
    TClpParamType type;
    int32_t argIndex;
    bool parsed;
  };
  const Expected expected[] = {
      {"-r=5", "r", "5", ptShortOptionWithValue, 0, true},
      // The empty argument has no element, but is counted by ArgIndex.
      {"--recurse", "recurse", "7", ptLongOption, 2, true},
      {"7", "", "", ptValue, 3, true},
      {"-x=1", "x", "1", ptShortOptionWithValue, 4, true},
      {"plain", "", "", ptValue, 5, false},
      {"--", "", "", ptEndOfOptions, 6, true},
      {"-d", "", "", ptShortOption, 7, true},
  };
  // Has to stop the test on a mismatch, since the loop indexes Params by the length of the
  // expected table.
  ASSERT_EQ(p.Params().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const TClpParam& param = p.Params()[i];
    const Expected& e = expected[i];
    EXPECT_EQ(param.Arg, e.arg) << i;
    EXPECT_EQ(param.OptionName, e.name) << i;
    // The value typed with the unregistered "-x=1" is still recorded here, although no option
    // receives it.
    EXPECT_EQ(param.OptionValue, e.value) << i;
    EXPECT_EQ(param.ParamType, e.type) << i;
    EXPECT_EQ(param.ArgIndex, e.argIndex) << i;
    EXPECT_EQ(param.Parsed, e.parsed) << i;
  }
  EXPECT_EQ(ErrorTexts(p), (Texts{"x|Unregistered option|3", "plain|Unknown parameter|4"}));
  EXPECT_EQ(UnknownTexts(p), (Texts{"plain|4"}));
  EXPECT_EQ(p.UnparsedArgs(), (Texts{"-d"}));
  // "-d" was classified as an option before the walk, but the marker ended the walk before it was
  // handled.
  EXPECT_FALSE(p.OptionExists("d"));
}

// The error of an unregistered option names it without prefix and value;
// its ParamIndex leads to the argument as the user typed it.
TEST(Parse, UnregisteredOptionsAsTyped) {
  // "-N" is not registered and so takes no value, which leaves "x" as an unknown parameter with a
  // different message. The errors carry the bare names, such as "dryrun"; going through Params
  // brings back "--dryrun=1". "--late" stands after the marker and causes no error.
  TOxlCmdLineParser p = ParsedToolParser({"-d", "", "--dryrun=1", "-N", "x", "-dk", "--", "--late"});
  Texts typed;
  for (const TClpError& e : p.Errors())
    if (e.Message == ClpUnregisteredOptionMessage) typed.push_back(p.Params()[e.ParamIndex].Arg);
  EXPECT_EQ(typed, (Texts{"--dryrun=1", "-N", "-dk"}));
}

TEST(Parse, OptionalValue) {
  // The first "--color" meets an option and the last one meets the end of the list. Neither is an
  // error for vtOptional, and the last leaves the earlier "auto" in place.
  TOxlCmdLineParser p = ArgListParser({"--color", "-n", "--color=auto", "--color"});
  p.RegisterOption("c", "color", vtOptional, false, false, "", "WHEN", "");
  p.RegisterOption("n", "", vtOptional, false, false, "", "", "");
  p.Parse();
  EXPECT_TRUE(p.Errors().empty());
  EXPECT_EQ(p.Options()[0].Value, "auto");
  EXPECT_TRUE(p.Options()[1].Exists);
  EXPECT_EQ(p.Options()[1].Value, "");
}

TEST(Parse, IgnoreCaseAppliesToOptionNames) {
  TOxlCmdLineParser p = ArgListParser({"--HELP", "-V"});
  RegisterToolOptions(p);
  // Names are compared during the lookups of the parse, so the setting may follow the registration
  // but has to precede Parse.
  p.SetIgnoreCase(true);
  p.Parse();
  EXPECT_TRUE(p.OptionExists("h"));
  EXPECT_TRUE(p.OptionExists("v"));
  EXPECT_TRUE(p.Errors().empty());
}

TEST(Parse, CommandAtItsPosition) {
  {
    TOxlCmdLineParser p = ArgListParser({"build", "-d"});
    p.RegisterOption("d", "", vtNone, false, false, "", "", "");
    p.RegisterCommand("b", "build");
    // Positions start at 1, so this names "build", the element with ArgIndex 0.
    p.SetCommandPosition(1);
    p.Parse();
    EXPECT_EQ(p.Params()[0].ParamType, ptCommand);
    EXPECT_EQ(p.Command(), "build");
    EXPECT_TRUE(p.OptionExists("d"));
    EXPECT_TRUE(p.Errors().empty());
  }
  {
    // At the command position even an option-like text is the command.
    TOxlCmdLineParser p = ArgListParser({"-d", "zap"});
    p.RegisterCommand("b", "build");
    p.SetCommandPosition(2);
    p.Parse();
    EXPECT_EQ(p.Command(), "");
    // "-d" is handled as an ordinary option, and none is registered. "zap" is marked as parsed in
    // spite of its error, so it is not reported again as an unknown parameter.
    EXPECT_EQ(ErrorTexts(p), (Texts{"d|Unregistered option|0", "zap|Unknown command|1"}));
  }
}

TEST(Parse, StickedParamsByPosition) {
  TOxlCmdLineParser p = ArgListParser({"-d", "in.txt", "out.txt"});
  p.RegisterOption("d", "", vtNone, false, false, "", "", "");
  // "-d" counts as position 1 even though it is an option, so "in.txt" is the second argument.
  // "out.txt" has no registered position and is left for the final sweep.
  p.RegisterStickedParam(2, "INPUT");
  p.Parse();
  EXPECT_EQ(p.StickedParams()[0].Value, "in.txt");
  EXPECT_EQ(p.Params()[1].ParamType, ptStickedParam);
  EXPECT_EQ(ErrorTexts(p), (Texts{"out.txt|Unknown parameter|2"}));
}

TEST(Parse, StickedPositionCountsEmptyArguments) {
  // The position is the argument's place as given, the same count by which
  // it was classified; the empty argument before it does not shift it.
  TOxlCmdLineParser p = ArgListParser({"", "x", "y"});
  p.RegisterStickedParam(2);
  p.Parse();
  ASSERT_EQ(p.Params().size(), 2u);
  EXPECT_EQ(p.Params()[0].ParamType, ptStickedParam);
  EXPECT_EQ(p.StickedParams()[0].Value, "x");
  // "y" is the third argument as given, but the index in the error counts Params, where it is the
  // second element.
  EXPECT_EQ(ErrorTexts(p), (Texts{"y|Unknown parameter|1"}));
}

TEST(Parse, SecondParseAddsToTheFirst) {
  TOxlCmdLineParser p = ArgListParser({"x", "-r", "4"});
  RegisterToolOptions(p);
  p.Parse();
  // Params is rebuilt and keeps its three elements, whereas the error for "x" is appended once
  // more. The value of r is simply written again.
  p.Parse();
  EXPECT_EQ(ErrorTexts(p), (Texts{"x|Unknown parameter|0", "x|Unknown parameter|0"}));
  EXPECT_EQ(p.UnknownParams().size(), 2u);
  EXPECT_EQ(p.Params().size(), 3u);
  EXPECT_EQ(p.GetOptionValue("r", ""), "4");
}

TEST(Parse, CommandLineSourceKeepsQuotedValues) {
  // After the program's name this splits into four arguments, the quoted ones in one piece, so
  // "D:\x" has index 3. "-r" comes after "--recurse" and replaces its value.
  TOxlCmdLineParser p(TClpProcessArgs{{}, "vacora.exe --recurse=\"1 2\" -r \"D:\\Some Dir\" D:\\x"});
  RegisterToolOptions(p);
  p.Parse();
  EXPECT_EQ(p.Options()[0].Value, "\"D:\\Some Dir\"");
  // Value keeps the quotes as typed; the query removes the enclosing pair.
  EXPECT_EQ(p.GetOptionValue("r", ""), "D:\\Some Dir");
  EXPECT_EQ(ErrorTexts(p), (Texts{"D:\\x|Unknown parameter|3"}));
}

TEST(Parse, CollectUnparsedArgsBounds) {
  TOxlCmdLineParser p = ArgListParser({"a", "b"});
  p.Parse();
  const size_t errors = p.Errors().size();
  // With two elements, index 2 is already past the end, so this call and the next collect nothing.
  p.CollectUnparsedArgs(2);
  p.CollectUnparsedArgs(7);
  EXPECT_TRUE(p.UnparsedArgs().empty());
  p.CollectUnparsedArgs(1);
  EXPECT_EQ(p.UnparsedArgs(), (Texts{"b"}));
  EXPECT_TRUE(p.Params()[1].Parsed);
  // Collecting adds no errors, and those that Parse recorded for "a" and "b" remain.
  EXPECT_EQ(p.Errors().size(), errors);
}

}  // namespace
