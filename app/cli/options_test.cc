/*
 * Checks the number and age parsers with tables of texts, then runs whole command lines through
 * ProcessParams and looks at which alternative of the result comes back. Read puts a program name
 * in front of the arguments, so a case lists only what a user would type after it. For accepted
 * lines, the expected record starts from the fixture's Defaults, is changed by the case, and is
 * compared as text made by Fields. For refused lines and information screens, the exit code and
 * the start of the text are compared.
 */
#include "app/cli/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// A text and the value expected for it; the optional matches ParseIntegerValue's return type, so
// the two compare directly.
struct DepthCase {
  const char* text;
  std::optional<int32_t> value;
};

// The sign stands before the base prefix, so "-$10" is -16, and "&17" is 1*8+7 = 15. The long row
// of zeros before 42 shows that the size limit applies to the value and not to the number of
// digits. The negative side reaches one further than the positive one: -2147483648 is accepted.
TEST(ParseIntegerValue, Notation) {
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

// Units add up in whatever order they come, so "1h30m" and "30m1h" are both 3600+1800 = 5400. The
// limit holds for the sum as well as for one number: 68y is 2144448000 and fits, but 6w adds
// 3628800 and passes 2147483647. A fraction is judged by the resulting seconds: "0.001y" is
// exactly 31536, while "1.0000001h" leaves a part of a second and is refused.
TEST(ParseAgeValue, UnitsCombineAndStayExact) {
  const struct Case {
    const char* text;
    std::optional<int32_t> seconds;
    AgeRefusal why;  // when refused
  } cases[] = {
      {"0", 0, {}},
      {"600", 600, {}},
      {"45s", 45, {}},
      {"1h30m", 5400, {}},
      {"30m1h", 5400, {}},
      {"1d2h3m4s", 93784, {}},
      {"2w", 1209600, {}},
      {"1M", 2592000, {}},
      {"1y", 31536000, {}},
      {"1.5h", 5400, {}},
      {".5m", 30, {}},
      {"2.50h", 9000, {}},
      {"1.0000000000d", 86400, {}},
      {"0.001y", 31536, {}},
      {"2147483647", 2147483647, {}},
      {"2147483647s", 2147483647, {}},
      {"68y", 2144448000, {}},
      {"0.5s", std::nullopt, AgeRefusal::Fraction},
      {"1.0000001h", std::nullopt, AgeRefusal::Fraction},
      {"0.0000000001y", std::nullopt, AgeRefusal::Fraction},
      {"2147483648", std::nullopt, AgeRefusal::TooLarge},
      {"25000d", std::nullopt, AgeRefusal::TooLarge},
      {"69y", std::nullopt, AgeRefusal::TooLarge},
      {"68y6w", std::nullopt, AgeRefusal::TooLarge},
      {"99999999999999999999s", std::nullopt, AgeRefusal::TooLarge},
      {"", std::nullopt, AgeRefusal::Form},
      {"h", std::nullopt, AgeRefusal::Form},
      {"1h30", std::nullopt, AgeRefusal::Form},
      {"1.h", std::nullopt, AgeRefusal::Form},
      {"1..5h", std::nullopt, AgeRefusal::Form},
      {"-5", std::nullopt, AgeRefusal::Form},
      {"+5", 5, AgeRefusal::Form},  // a number may carry a sign
      {"5 m", std::nullopt, AgeRefusal::Form},
      {"10x", std::nullopt, AgeRefusal::Form},
      {"1H", std::nullopt, AgeRefusal::Form},
      {"1ms", std::nullopt, AgeRefusal::Form},
  };
  for (const Case& c : cases) {
    AgeRefusal why = AgeRefusal::Form;
    // Starts with a reason other than the expected one, so a parser that refuses without writing
    // the reason fails the check below. If Fraction is expected, for example, the variable begins
    // as Form.
    if (!c.seconds) why = c.why == AgeRefusal::Form ? AgeRefusal::TooLarge : AgeRefusal::Form;
    EXPECT_EQ(ParseAgeValue(c.text, &why), c.seconds) << c.text;
    // The reason is compared only for refusals; for an accepted text the table's value has no
    // meaning.
    if (!c.seconds) {
      EXPECT_EQ(why, c.why) << c.text;
    }
  }
}

// Covers a sign or prefix with no digits after it, digits outside the base ("&8", "%2"), a sign
// behind the prefix, two prefixes in a row, and blanks or quotes around a number that would be
// valid alone.
TEST(ParseIntegerValue, RefusesWhatIsNoInteger) {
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
  // 4294967301 is 2^32+5, the decimal form of $100000005. $80000000 is refused although its 32
  // bits are those of the lowest negative value, because the text denotes +2147483648;
  // "-$80000001" lies one below the lowest value.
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

// Every field of the record, so that a comparison shows an option that
// sets the wrong field as well as one that sets none.
std::string Fields(const RunSettings& s) {
  // The list is kept by hand: a setting that is not written here can go wrong without a failing
  // comparison. Separate labelled lines let the failure message point at the setting that differs.
  std::ostringstream out;
  out << "Directories:";
  for (const std::string& d : s.Directories) out << " " << d;
  out << "\nDirectory: " << s.Directory << "\nRecurseDepth: " << s.RecurseDepth
      << "\nRemoveMainDir: " << s.RemoveMainDir << "\nRemoveSpecialDirs: " << s.RemoveSpecialDirs
      << "\nDryRun: " << s.DryRun << "\nExcludeMasks:";
  // Brackets keep the mask boundaries visible, so the one mask "a b" does not print like the two
  // masks "a" and "b".
  for (const std::string& m : s.ExcludeMasks) out << " [" << m << "]";
  out << "\nJobs: " << s.Jobs << "\nFollowLatency: " << s.FollowLatency << "\nMinAge: " << s.MinAge
      << "\nFollowLinks: " << s.FollowLinks << "\nOneFileSystem: " << s.OneFileSystem << "\nJson: " << s.Json
      << "\nQuiet: " << s.Quiet;
  return out.str();
}

// Takes the arguments by value, so putting the program name in front leaves the caller's table
// untouched. That entry must be there because ProcessParams treats entry 0 as the program's path.
CommandLineResult Read(std::vector<std::string> args) {
  args.insert(args.begin(), "vacora");
  return ProcessParams(args);
}

class CommandLineRecord : public ::testing::Test {
 protected:
  // What a run of the tool on `dir` alone gets: the tool's defaults.
  RunSettings Defaults(const std::string& dir) const {
    // Members not assigned below keep what a default-constructed RunSettings holds, so those
    // values are part of what the tests expect.
    RunSettings s;
    s.Directories = {dir};
    s.Directory = dir;
    s.Jobs = DefaultJobs();
    s.FollowLatency = true;
    return s;
  }
  testing_support::TempDir t;
};

// Compares the whole record, so an option that also disturbs another setting fails. Minimum ages
// are kept in nanoseconds: 2m is 120 seconds, hence 120 * 1000000000, multiplied as FileTime
// because the product does not fit a 32-bit integer.
TEST_F(CommandLineRecord, EachOptionSetsItsOwnFieldAndNoOther) {
  const std::string dir = t.path();
  const struct Case {
    std::vector<std::string> options;
    std::function<void(RunSettings&)> change;
  } cases[] = {
      {{}, [](RunSettings&) {}},
      {{"-d"}, [](RunSettings& s) { s.RemoveMainDir = true; }},
      {{"--keep-special-dirs"}, [](RunSettings& s) { s.RemoveSpecialDirs = false; }},
      {{"-n"}, [](RunSettings& s) { s.DryRun = true; }},
      {{"--json"}, [](RunSettings& s) { s.Json = true; }},
      {{"-q"}, [](RunSettings& s) { s.Quiet = true; }},
      {{"--no-follow"}, [](RunSettings& s) { s.FollowLinks = false; }},
      {{"--one-file-system"}, [](RunSettings& s) { s.OneFileSystem = true; }},
      {{"-r", "3"}, [](RunSettings& s) { s.RecurseDepth = 3; }},
      {{"--recurse=0x10"}, [](RunSettings& s) { s.RecurseDepth = 16; }},
      {{"-r="}, [](RunSettings&) {}},  // an empty value is the default
      // A number given is kept: the run does not follow latency then.
      {{"-j", "1"},
       [](RunSettings& s) {
         s.Jobs = 1;
         s.FollowLatency = false;
       }},
      {{"--jobs=256"},
       [](RunSettings& s) {
         // 256 is the highest count accepted; the screen tests below show 257 refused.
         s.Jobs = 256;
         s.FollowLatency = false;
       }},
      {{"-j="}, [](RunSettings&) {}},
      {{"-x", "a*", "--exclude=b?"},
       [](RunSettings& s) {
         // The short and the long spelling add to one list, in the order typed.
         s.ExcludeMasks = {"a*", "b?"};
       }},
      {{"--min-age=2m"}, [](RunSettings& s) { s.MinAge = platform::FileTime{120} * 1000000000; }},
      {{"--min-age=0"}, [](RunSettings& s) { s.MinAge = 0; }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    // The directory goes last so that an option with a separate value, as in "-r" "3", keeps its
    // value next to it. Without it the case with no options would be an empty command line, which
    // gives the help screen.
    args.push_back(dir);
    const CommandLineResult result = Read(args);
    const TAppParams* params = std::get_if<TAppParams>(&result);
    // Must be an ASSERT, since the pointer is dereferenced below. The std::get in the message is
    // evaluated only on failure, when the result does hold a Screen; otherwise it would throw.
    ASSERT_NE(params, nullptr) << ::testing::PrintToString(c.options) << ": "
                               << std::get<Screen>(result).Text;
    RunSettings expected = Defaults(dir);
    c.change(expected);
    EXPECT_EQ(Fields(*params), Fields(expected)) << ::testing::PrintToString(c.options);
    // Compared separately because Fields does not print the program name.
    EXPECT_EQ(params->ExeName, "vacora");
  }
}

// The directories are the plain arguments wherever they stand, expanded, in
// the order given; the first is Directory.
TEST_F(CommandLineRecord, DirectoriesAreThePlainArgumentsInTheirOrder) {
  const std::string a = t.MakeDirs("a");
  const std::string b = t.MakeDirs("b");
  // Names b before a, so sorted output would fail, and puts an option between them. The trailing
  // separator and "." must be gone from the result, which is expected to equal plain a.
  const CommandLineResult result = Read({b, "-d", a + std::string(1, platform::kPathSep) + "."});
  const TAppParams* params = std::get_if<TAppParams>(&result);
  ASSERT_NE(params, nullptr) << std::get<Screen>(result).Text;
  EXPECT_EQ(params->Directories, (std::vector<std::string>{b, a}));
  EXPECT_EQ(params->Directory, b);
  EXPECT_TRUE(params->RemoveMainDir);
}

// A screen is all that comes back for help, the banner and a refused
// argument, with its exit code; the first value refused in the order depth,
// jobs, masks, age, directories is the one named.
TEST_F(CommandLineRecord, ScreensInsteadOfARecord) {
  const std::string dir = t.path();
  // Only the path is formed here; unlike the directories of the previous test, it is not made with
  // MakeDirs.
  const std::string missing = t.Path("missing");
  // Several rows hold two or more faults to pin down which is reported. With "-x=" typed before
  // "-j=x" the jobs value is still named, so the order typed does not decide, and an unknown
  // option comes before a bad depth. A missing directory gets a different message when it stands
  // alone than when it follows an existing one.
  const struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string starts_with;
  } cases[] = {
      {{}, 0, "Vacora version "},
      {{"-h", dir}, 0, "Vacora version "},
      {{"-?"}, 0, "Vacora version "},
      {{"-V", dir}, 0, "Vacora version "},
      {{"-j=0", dir}, 1, "Invalid jobs value: 0. Should be an integer from 1 to 256."},
      {{"-j", "257", dir}, 1, "Invalid jobs value: 257."},
      {{"-j=2", "-r=-1", dir}, 1, "Invalid recurse depth value: -1."},
      {{"-x=", "-j=x", missing}, 1, "Invalid jobs value: x."},
      {{"--min-age=1q", "-x=", missing}, 1, "Invalid exclude mask: it must not be empty."},
      {{"--min-age=1q", missing}, 1, "Invalid min-age value: 1q."},
      {{missing}, 1, "The last parameter should be the name of an existing directory."},
      {{dir, missing}, 1, "Not an existing directory: \"" + missing + "\""},
      {{"--bogus", "-r=x", dir}, 1, "Unknown option: --bogus"},
  };
  for (const Case& c : cases) {
    const CommandLineResult result = Read(c.args);
    const Screen* screen = std::get_if<Screen>(&result);
    ASSERT_NE(screen, nullptr) << ::testing::PrintToString(c.args);
    EXPECT_EQ(screen->ExitCode, c.exit_code) << ::testing::PrintToString(c.args);
    // Only the beginning is compared, since version and usage text follow it. A screen shorter
    // than the expected start yields its whole text from substr and fails the comparison instead
    // of throwing.
    EXPECT_EQ(screen->Text.substr(0, c.starts_with.size()), c.starts_with)
        << ::testing::PrintToString(c.args);
  }
}

}  // namespace
