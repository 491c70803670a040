#include "app/cli/options.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "app/rules/named_refusal.h"
#include "app/engine/main_dir.h"
#include "cmdline/cmdline_parser.h"
#include "fileutils/text_utils.h"
#include "platform/platform.h"

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

void RegisterToolOptions(TOxlCmdLineParser& parser) {
  parser.RegisterOption("r", "recurse", vtRequired, false, false,
                        "Recursively removes empty directories up to level X in the directory "
                        "structure (default X=" +
                            IntToText(kDefaultRecurseDepth) + ").",
                        "X", "main");
  parser.RegisterOption("d", "remove-main-dir", vtNone, false, false,
                        "Also removes the input directory given on the command line (if empty).", "", "main");
  parser.RegisterOption("k", "keep-special-dirs", vtNone, false, false,
                        "By default, the program deletes empty directories with the "
                        "\"Read-only\",    \"Hidden\" and \"System\" attributes set. If you want "
                        "to keep such directories, use this option.",
                        "", "main");
  parser.RegisterOption("h", "help", vtNone, false, false, "Show this help.", "", "main");
  parser.RegisterShortOption("?", vtNone, false, true, "", "", "");
  parser.RegisterOption("V", "version", vtNone, false, false, "Show application version.", "", "main");
  parser.RegisterLongOption("home", vtNone, false, false, "Opens program home page in the default browser.",
                            "", "main");
  parser.RegisterOption("n", "dry-run", vtNone, false, false,
                        "Lists what would be removed without removing anything.", "", "main");
  parser.RegisterOption("x", "exclude", vtRequired, false, false,
                        "Excludes directories whose name matches MASK (* and ? allowed, any "
                        "case): they are neither entered nor removed, so the directories above "
                        "them stay. May be given more than once.",
                        "MASK", "main", true);
  parser.RegisterOption("j", "jobs", vtRequired, false, false,
                        "Removes directories with N worker threads, 1 to " + IntToText(kMaxJobs) +
                            " (default N=number of processors, at least " + IntToText(kMinDefaultJobs) +
                            " and at most " + IntToText(kMaxDefaultJobs) + ").",
                        "N", "main");
  parser.RegisterLongOption("json", vtNone, false, false,
                            "Reports as JSON Lines: one object per attempt, then one for the summary.", "",
                            "main");
  parser.RegisterOption("q", "quiet", vtNone, false, false,
                        "Reports only the failed attempts, with their reasons, and the summary.", "", "main");
  parser.RegisterLongOption("min-age", vtRequired, false, false,
                            "Keeps every directory modified less than AGE ago when it is listed, and those "
                            "above it. AGE: seconds, or numbers followed by s, m, h, d, w, M or y.",
                            "AGE", "main");
  parser.RegisterLongOption("no-follow", vtNone, false, false,
                            "Leaves directory links alone: they are neither entered nor removed and "
                            "count as content of the directory that holds them.",
                            "", "main");
  parser.RegisterLongOption("one-file-system", vtNone, false, false,
                            "Stays on the file system of the input directory: directories on "
                            "another one (mount points; on Windows, other volumes) are neither "
                            "entered nor removed, so the directories above them stay.",
                            "", "main");
  parser.RegisterLongOption("exclude-if-present", vtRequired, false, false,
                            "Keeps whole every directory that holds an entry named NAME: it is neither "
                            "entered nor removed, so the directories above it stay. May be given more "
                            "than once.",
                            "NAME", "main", true);
  parser.RegisterLongOption("no-protect", vtNone, false, false,
                            "Turns off the built-in protections of the directories that programs "
                            "need: repository metadata, database data directories, mailboxes, the "
                            "system's and the user's own folders.",
                            "", "main");
  parser.RegisterLongOption("no-preserve-root", vtNone, false, false,
                            "Allows the system's root directory as an input directory.", "", "main");
  parser.RegisterLongOption("junk", vtNone, false, false,
                            "Also removes directories that hold only junk files, removing those files "
                            "first. Junk files: .DS_Store, .directory, ._*, Thumbs.db, "
                            "ehthumbs.db, desktop.ini and the names --junk-mask adds.",
                            "", "main");
  parser.RegisterLongOption("junk-mask", vtRequired, false, false,
                            "With --junk, also counts files whose name matches MASK as junk (* and "
                            "? allowed, any case). May be given more than once.",
                            "MASK", "main", true);
}

constexpr std::string_view kDirectoryMessage =
    "The last parameter should be the name of an existing directory.";

// The error screen's message for the first option argument, in command-line
// order, that the tool cannot take, naming it as the user typed it (control
// characters escaped, as in the report): an
// option it does not know (a bare prefix such as "-" included), or a value
// given to an option that takes none. Empty when every option is usable.
std::string FirstRefusedOption(const TOxlCmdLineParser& parser) {
  const std::vector<TClpParam>& params = parser.Params();
  int32_t first = static_cast<int32_t>(params.size());
  std::string message;
  auto consider = [&](int32_t index, std::string_view what) {
    if (index >= first) return;
    first = index;
    message = std::string(what) + EscapeControls(params[index].Arg);
  };
  for (const TClpError& e : parser.Errors()) {
    if (e.Message == ClpUnregisteredOptionMessage) consider(e.ParamIndex, "Unknown option: ");
    if (e.Message == ClpValueNotAcceptedMessage) consider(e.ParamIndex, "Option does not accept value: ");
  }
  // After the end-of-options marker a bare prefix is a plain argument,
  // taken (parsed) with everything there.
  for (int32_t i = 0; i < static_cast<int32_t>(params.size()); ++i)
    if (params[i].ParamType == ptInvalidOption && !params[i].Parsed) consider(i, "Unknown option: ");
  return message;
}

// The arguments that name directories, as typed and in command-line order:
// the plain arguments that are no option's value (all of them after "--"),
// and every empty argument, which names none.
std::vector<std::string> DirectoryArgs(const TOxlCmdLineParser& parser) {
  std::vector<bool> positional(parser.Argv().size(), false);
  for (int32_t i : parser.PositionalParams()) positional[parser.Params()[i].ArgIndex] = true;
  std::vector<std::string> args;
  for (size_t i = 0; i < parser.Argv().size(); ++i)
    if (positional[i] || parser.Argv()[i].empty()) args.push_back(parser.Argv()[i]);
  return args;
}

// The message of a value the tool cannot take, for the error screen; none
// when the value is accepted.
using Refusal = std::optional<std::string>;

// A named directory that is another user's directory link, which a run
// never follows: it could lead the run, with its rights, anywhere.
std::string UntrustedLinkMessage(const std::string& arg) {
  return "Not a trusted directory link: " + QuoteStr(arg) + " belongs to another user.";
}

// The directories to clean, expanded to absolute paths, into Directories
// and the first into Directory. Refused when there is none, or when one is
// no existing directory (the first such is named when several were given).
Refusal ReadDirectories(const TOxlCmdLineParser& parser, RunSettings& settings) {
  const std::vector<std::string> args = DirectoryArgs(parser);
  if (args.empty()) return std::string(kDirectoryMessage);
  std::vector<std::string> dirs;
  for (const std::string& arg : args) {
    // A path that cannot be made absolute (an empty argument, or a current
    // directory that no longer exists) names no directory: it must never
    // turn into another one.
    std::optional<std::string> dir = platform::ExpandPath(arg);
    if (!dir || !platform::IsExistingDir(*dir))
      return args.size() == 1 ? std::string(kDirectoryMessage)
                              : "Not an existing directory: " + QuotePath(arg);
    if (IsUntrustedNamedLink(*dir)) return UntrustedLinkMessage(arg);
    dirs.push_back(std::move(*dir));
  }
  settings.Directory = dirs.front();
  settings.Directories = std::move(dirs);
  return std::nullopt;
}

// -r/--recurse; an empty value means the default. Refused when it is not a
// non-negative integer.
Refusal ReadRecurseDepth(const TOxlCmdLineParser& parser, RunSettings& settings) {
  std::string value = Trim(parser.GetOptionValue("r", ""));
  if (value.empty()) value = IntToText(kDefaultRecurseDepth);
  std::optional<int32_t> depth = ParseIntegerValue(value);
  if (!depth || *depth < 0)
    return "Invalid recurse depth value: " + EscapeControls(value) + ". Should be a non-negative integer.";
  settings.RecurseDepth = *depth;
  return std::nullopt;
}

// -j/--jobs, the one place the number of workers is bounded; absent or
// empty means DefaultJobs(). Refused when it is not an integer from 1 to
// kMaxJobs.
Refusal ReadJobs(const TOxlCmdLineParser& parser, RunSettings& settings) {
  const std::string value = Trim(parser.GetOptionValue("j", ""));
  if (value.empty()) {
    settings.Jobs = DefaultJobs();
    settings.FollowLatency = true;
    return std::nullopt;
  }
  std::optional<int32_t> jobs = ParseIntegerValue(value);
  if (!jobs || *jobs < 1 || *jobs > kMaxJobs)
    return "Invalid jobs value: " + EscapeControls(value) + ". Should be an integer from 1 to " +
           IntToText(kMaxJobs) + ".";
  settings.Jobs = *jobs;
  return std::nullopt;
}

// The masks of -x/--exclude in the order given; refused when one is empty.
Refusal ReadExcludeMasks(const TOxlCmdLineParser& parser, RunSettings& settings) {
  std::vector<std::string> masks = parser.GetOptionValues("x");
  for (const std::string& mask : masks)
    if (mask.empty()) return std::string("Invalid exclude mask: it must not be empty.");
  settings.ExcludeMasks = std::move(masks);
  return std::nullopt;
}

// --junk and the masks of --junk-mask in the order given; refused when a
// mask is empty, or given without --junk (it would change nothing).
Refusal ReadJunk(const TOxlCmdLineParser& parser, RunSettings& settings) {
  std::vector<std::string> masks = parser.GetOptionValues("junk-mask");
  for (const std::string& mask : masks)
    if (mask.empty()) return std::string("Invalid junk mask: it must not be empty.");
  settings.Junk = parser.LongOptionExists("junk");
  if (!settings.Junk && !masks.empty()) return std::string("--junk-mask needs --junk.");
  settings.JunkMasks = std::move(masks);
  return std::nullopt;
}

// --min-age, when given. Refused when it is empty, not an age, not a whole
// number of seconds, or above 2147483647 seconds.
Refusal ReadMinAge(const TOxlCmdLineParser& parser, RunSettings& settings) {
  if (!parser.LongOptionExists("min-age")) return std::nullopt;
  const std::string value = Trim(parser.GetOptionValue("min-age", ""));
  if (value.empty()) return std::string("Invalid min-age value: it must not be empty.");
  AgeRefusal why = AgeRefusal::Form;
  std::optional<int32_t> seconds = ParseAgeValue(value, &why);
  if (!seconds) {
    switch (why) {
      case AgeRefusal::TooLarge:
        return "Invalid min-age value: " + EscapeControls(value) +
               ". It is too large: at most 2147483647 seconds (about 68 years).";
      case AgeRefusal::Fraction:
        return "Invalid min-age value: " + EscapeControls(value) + ". It is not a whole number of seconds.";
      case AgeRefusal::Form:
        break;
    }
    return "Invalid min-age value: " + EscapeControls(value) +
           ". Should be a number of seconds, or numbers each followed by s, m, h, d, w, M or y (1h30m).";
  }
  settings.MinAge = platform::FileTime{*seconds} * 1000000000;
  return std::nullopt;
}

// --exclude-if-present in the order given; refused when one is empty.
Refusal ReadExcludeIfPresent(const TOxlCmdLineParser& parser, RunSettings& settings) {
  std::vector<std::string> names = parser.GetOptionValues("exclude-if-present");
  for (const std::string& name : names)
    if (name.empty()) return std::string("Invalid exclude-if-present name: it must not be empty.");
  settings.ExcludeIfPresent = std::move(names);
  return std::nullopt;
}

// A named directory that the protections keep whole, or the system's root,
// is refused before anything is listed: a user who names a database's data
// directory rarely knows that it is one.
Refusal RefuseProtectedDirectories(const RunSettings& settings) {
  for (const std::string& dir : settings.Directories)
    if (auto refusal = RefusesNamedDirectory(dir, settings.Protect, settings.PreserveRoot)) return refusal;
  return std::nullopt;
}

// The switches, which cannot be refused.
void ReadSwitches(const TOxlCmdLineParser& parser, RunSettings& settings) {
  settings.RemoveSpecialDirs = !parser.OptionExists("k");
  settings.RemoveMainDir = parser.OptionExists("d");
  settings.DryRun = parser.OptionExists("n");
  settings.Json = parser.LongOptionExists("json");
  settings.Quiet = parser.OptionExists("q");
  settings.FollowLinks = !parser.LongOptionExists("no-follow");
  settings.OneFileSystem = parser.LongOptionExists("one-file-system");
  settings.Protect = !parser.LongOptionExists("no-protect");
  settings.PreserveRoot = !parser.LongOptionExists("no-preserve-root");
}

}  // namespace

void RegisterOptionTable(TOxlCmdLineParser& parser) { RegisterToolOptions(parser); }

std::vector<std::string> UsageTokens(const TOxlCmdLineParser& parser) {
  std::vector<std::string> tokens;
  for (const TClpOption& o : parser.Options()) {
    if (o.Hidden || o.Group != "main") continue;
    std::string token =
        o.ShortName.empty() ? std::string(ClpLongOptionPrefix) + o.LongName : "-" + o.ShortName;
    if (o.ValueType == vtRequired) token += "=" + o.ArgName;
    if (o.ValueType == vtOptional) token += "[=" + o.ArgName + "]";
    token = "[" + token + "]";
    if (o.AllowMultiple) token += "...";
    tokens.push_back(token);
  }
  return tokens;
}

namespace {

// The seconds of an age unit, 0 for a character that is none. A month is 30
// days and a year 365, as rclone counts them.
int64_t AgeUnit(char c) {
  switch (c) {
    case 's':
      return 1;
    case 'm':
      return 60;
    case 'h':
      return 3600;
    case 'd':
      return 86400;
    case 'w':
      return int64_t{7} * 86400;
    case 'M':
      return int64_t{30} * 86400;
    case 'y':
      return int64_t{365} * 86400;
    default:
      return 0;
  }
}

// The largest age in seconds; a sum past it is kept at one more.
constexpr int64_t kAgeLimit = INT32_MAX;

// The seconds of `fraction` (the digits after the point, trailing zeros
// dropped) of `unit`: exact to the second or nothing; beyond 9 digits it
// never is.
std::optional<int64_t> FractionSeconds(std::string_view fraction, int64_t unit) {
  if (fraction.empty()) return 0;
  if (fraction.size() > 9) return std::nullopt;
  int64_t numerator = 0, denominator = 1;
  for (const char c : fraction) {
    numerator = numerator * 10 + (c - '0');
    denominator *= 10;
  }
  if (numerator * unit % denominator != 0) return std::nullopt;
  return numerator * unit / denominator;
}

// One part of an age at `i` of `text` ("90", "1.5d", "2h"): its seconds in
// `seconds` and `i` moved past it, or why it is refused. Only a number
// alone may go without a unit.
std::optional<AgeRefusal> AgePart(std::string_view text, size_t& i, int64_t& seconds) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Whole part: digits, kept from growing past the limit.
  int64_t whole = 0;
  const size_t start = i;
  for (; i < text.size() && digit(text[i]); ++i)
    whole = std::min(whole * 10 + (text[i] - '0'), kAgeLimit + 1);
  const bool has_whole = i > start;
  // Fraction: digits after a point, trailing zeros dropped.
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    const size_t from = ++i;
    while (i < text.size() && digit(text[i])) ++i;
    fraction = text.substr(from, i - from);
    if (fraction.empty()) return AgeRefusal::Form;
  }
  if (!has_whole && fraction.empty()) return AgeRefusal::Form;
  int64_t unit = 1;
  if (i < text.size()) {
    unit = AgeUnit(text[i]);
    if (unit == 0) return AgeRefusal::Form;
    ++i;
  } else if (start != 0) {
    return AgeRefusal::Form;
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  const std::optional<int64_t> part = FractionSeconds(fraction, unit);
  if (!part) return AgeRefusal::Fraction;
  seconds = *part + std::min(whole, kAgeLimit + 1) * unit;
  return std::nullopt;
}

}  // namespace

std::optional<int32_t> ParseAgeValue(std::string_view text, AgeRefusal* why) {
  // A number may carry a sign; an age below zero is none.
  if (text.starts_with('+')) text.remove_prefix(1);
  const auto refuse = [&](AgeRefusal r) {
    if (why != nullptr) *why = r;
    return std::nullopt;
  };
  if (text.empty()) return refuse(AgeRefusal::Form);
  int64_t total = 0;
  bool too_large = false;
  for (size_t i = 0; i < text.size();) {
    int64_t part = 0;
    if (const std::optional<AgeRefusal> refusal = AgePart(text, i, part)) return refuse(*refusal);
    total = std::min(total + part, kAgeLimit + 1);
    if (total > kAgeLimit) too_large = true;
  }
  if (too_large) return refuse(AgeRefusal::TooLarge);
  return static_cast<int32_t>(total);
}

std::optional<int32_t> ParseIntegerValue(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  } else if (!text.empty()) {
    switch (text[0]) {
      case '$':
      case 'x':
      case 'X':
        base = 16;
        break;
      case '&':
        base = 8;
        break;
      case '%':
        base = 2;
        break;
    }
    if (base != 10) text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The magnitude may reach 2^31 for a negative value; anything larger does
  // not fit. Digits are still checked after that point.
  constexpr int64_t kLimit = int64_t{1} << 31;
  int64_t magnitude = 0;
  for (char c : text) {
    int digit = DigitValue(c);
    if (digit >= base) return std::nullopt;
    if (magnitude <= kLimit) magnitude = magnitude * base + digit;
  }
  if (magnitude > (negative ? kLimit : kLimit - 1)) return std::nullopt;
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

CommandLineResult ProcessParams(const std::vector<std::string>& args) {
  TAppParams params = InitAppParams(args);
  TOxlCmdLineParser parser(TClpProcessArgs{args, {}});
  parser.SetArgSource(asArgList);
  parser.SetUsageFormat(ufThreeColumns);
  RegisterToolOptions(parser);
  params.OptionsText = "Available options:" + std::string(platform::kLineBreak) +
                       parser.FormatOptionsUsage("  ", "main", 102, "  ", 25);
  params.UsageTokens = UsageTokens(parser);
  parser.Parse();

  if (parser.ArgCount() == 0 || parser.LongOptionExists("help") || parser.OptionExists("?"))
    return ShowHelpAndExit(params);
  if (parser.OptionExists("version")) return ShowVersionAndExit();
  if (parser.LongOptionExists("home")) {
    platform::OpenUrl(std::string(kHomePageUrl));
    return WriteMessageAndExit("", 0);
  }
  // An option the tool does not know, or one it cannot take as given, must
  // never let a run go ahead: the user asked for something the tool would
  // not do.
  const std::string refused = FirstRefusedOption(parser);
  if (!refused.empty()) return ShowErrorAndExit(params, refused);
  // In this order: the first value refused is the one the screen names.
  for (auto read : {ReadRecurseDepth, ReadJobs, ReadExcludeMasks, ReadJunk, ReadMinAge, ReadExcludeIfPresent,
                    ReadDirectories})
    if (Refusal refusal = read(parser, params)) return ShowErrorAndExit(params, *refusal);
  ReadSwitches(parser, params);
  if (Refusal refusal = RefuseProtectedDirectories(params)) return ShowErrorAndExit(params, *refusal);
  return params;
}
