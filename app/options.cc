#include "app/options.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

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
                            IntToText(DefaultRecurseDepth) + ").",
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
                            "above it. AGE: seconds, or a number followed by s, m, h or d.",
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
}

constexpr std::string_view kDirectoryMessage =
    "The last parameter should be the name of an existing directory.";

// The error screen's message for the first option argument, in command-line
// order, that the tool cannot take, naming it as the user typed it: an
// option it does not know (a bare prefix such as "-" included), or a value
// given to an option that takes none. Empty when every option is usable.
std::string FirstRefusedOption(const TOxlCmdLineParser& parser) {
  const std::vector<TClpParam>& params = parser.Params();
  int32_t first = static_cast<int32_t>(params.size());
  std::string message;
  auto consider = [&](int32_t index, std::string_view what) {
    if (index >= first) return;
    first = index;
    message = std::string(what) + params[index].Arg;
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
                              : "Not an existing directory: " + QuoteStr(arg);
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
  if (value.empty()) value = IntToText(DefaultRecurseDepth);
  std::optional<int32_t> depth = ParseIntegerValue(value);
  if (!depth || *depth < 0)
    return "Invalid recurse depth value: " + value + ". Should be a non-negative integer.";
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
    return "Invalid jobs value: " + value + ". Should be a positive integer.";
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

// --min-age, when given. Refused when it is empty or not a number of
// seconds, minutes, hours or days up to 2147483647 seconds.
Refusal ReadMinAge(const TOxlCmdLineParser& parser, RunSettings& settings) {
  if (!parser.LongOptionExists("min-age")) return std::nullopt;
  const std::string value = Trim(parser.GetOptionValue("min-age", ""));
  if (value.empty()) return std::string("Invalid min-age value: it must not be empty.");
  std::optional<int32_t> seconds = ParseAgeValue(value);
  if (!seconds)
    return "Invalid min-age value: " + value +
           ". Should be a number of seconds, or a number followed by s, m, h or d.";
  settings.MinAge = platform::FileTime{*seconds} * 1000000000;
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

std::optional<int32_t> ParseAgeValue(std::string_view text) {
  int64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 's':
        unit = 1;
        break;
      case 'm':
        unit = 60;
        break;
      case 'h':
        unit = 3600;
        break;
      case 'd':
        unit = 86400;
        break;
      default:
        unit = 0;
        break;
    }
    if (unit != 0)
      text.remove_suffix(1);
    else
      unit = 1;
  }
  if (text.empty()) return std::nullopt;
  constexpr int64_t kLimit = INT32_MAX;
  int64_t seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = std::min<int64_t>(seconds * 10 + (c - '0'), kLimit + 1);
  }
  if (seconds * unit > kLimit) return std::nullopt;
  return static_cast<int32_t>(seconds * unit);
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
                       parser.FormatOptionsUsage("  ", "main", 102, "  ", 30);
  params.UsageTokens = UsageTokens(parser);
  parser.Parse();

  if (parser.ArgCount() == 0 || parser.LongOptionExists("help") || parser.OptionExists("?"))
    return ShowHelpAndExit(params);
  if (parser.OptionExists("version")) return ShowVersionAndExit();
  if (parser.LongOptionExists("home")) {
    platform::OpenUrl(std::string(HomePageUrl));
    return WriteMessageAndExit("", 0);
  }
  // An option the tool does not know, or one it cannot take as given, must
  // never let a run go ahead: the user asked for something the tool would
  // not do.
  const std::string refused = FirstRefusedOption(parser);
  if (!refused.empty()) return ShowErrorAndExit(params, refused);
  // In this order: the first value refused is the one the screen names.
  for (auto read : {ReadRecurseDepth, ReadJobs, ReadExcludeMasks, ReadMinAge, ReadDirectories})
    if (Refusal refusal = read(parser, params)) return ShowErrorAndExit(params, *refusal);
  ReadSwitches(parser, params);
  return params;
}
