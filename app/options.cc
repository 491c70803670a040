#include "app/options.h"

#include <string>
#include <vector>

#include "app/app_params.h"
#include "app/screens.h"
#include "cmdline/cmdline_parser.h"
#include "fileutils/dir_enum.h"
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
                        "Also removes the input directory given on the command line (if empty).",
                        "", "main");
  parser.RegisterOption("k", "keep-special-dirs", vtNone, false, false,
                        "By default, the program deletes empty directories with the "
                        "\"Read-only\",    \"Hidden\" and \"System\" attributes set. If you want "
                        "to keep such directories, use this option.",
                        "", "main");
  parser.RegisterOption("h", "help", vtNone, false, false, "Show this help.", "", "main");
  parser.RegisterShortOption("?", vtNone, false, true, "", "", "");
  parser.RegisterOption("V", "version", vtNone, false, false, "Show application version.", "",
                        "main");
  parser.RegisterLongOption("home", vtNone, false, false,
                            "Opens program home page in the default browser.", "", "main");
  parser.RegisterOption("n", "dry-run", vtNone, false, false,
                        "Lists what would be removed without removing anything.", "", "main");
  parser.RegisterOption("x", "exclude", vtRequired, false, false,
                        "Excludes directories whose name matches MASK (* and ? allowed, any "
                        "case): they are neither entered nor removed, so the directories above "
                        "them stay. May be given more than once.",
                        "MASK", "main", true);
  parser.RegisterOption("j", "jobs", vtRequired, false, false,
                        "Removes directories with N worker threads, 1 to " + IntToText(kMaxJobs) +
                            " (default N=number of processors, at most " +
                            IntToText(kMaxDefaultJobs) + ").",
                        "N", "main");
  parser.RegisterLongOption("one-file-system", vtNone, false, false,
                            "Stays on the file system of the input directory: directories on "
                            "another one (mount points; on Windows, other volumes) are neither "
                            "entered nor removed, so the directories above them stay.",
                            "", "main");
}

// An option the tool does not know, as the user typed it; empty when every
// option is known.
std::string FirstUnknownOption(const TOxlCmdLineParser& parser) {
  for (const TClpError& e : parser.Errors())
    if (e.Message == ClpUnregisteredOptionMessage) return parser.Params()[e.ParamIndex].Arg;
  return std::string();
}

// The validated value of -r/--recurse; ends the process through the error
// screen when it is not a non-negative integer.
int32_t RecurseDepthFrom(const TOxlCmdLineParser& parser) {
  std::string value = Trim(parser.GetOptionValue("r", IntToText(DefaultRecurseDepth)));
  if (value.empty()) value = IntToText(DefaultRecurseDepth);
  std::optional<int32_t> depth = ParseDepthValue(value);
  if (!depth || *depth < 0)
    ShowErrorAndExit("Invalid recurse depth value: " + value +
                     ". Should be a non-negative integer.");
  return *depth;
}

// The validated value of -j/--jobs; an empty value means the default. Ends
// the process through the error screen when it is not an integer from 1 to
// kMaxJobs.
int32_t JobsFrom(const TOxlCmdLineParser& parser) {
  std::string value = Trim(parser.GetOptionValue("j", ""));
  if (value.empty()) return DefaultJobs();
  std::optional<int32_t> jobs = ParseDepthValue(value);
  if (!jobs || *jobs < 1 || *jobs > kMaxJobs)
    ShowErrorAndExit("Invalid jobs value: " + value + ". Should be a positive integer.");
  return *jobs;
}

// The masks of -x/--exclude in the order given; ends the process through
// the error screen when one is empty.
std::vector<std::string> ExcludeMasksFrom(const TOxlCmdLineParser& parser) {
  std::vector<std::string> masks = parser.GetOptionValues("x");
  for (const std::string& mask : masks)
    if (mask.empty()) ShowErrorAndExit("Invalid exclude mask: it must not be empty.");
  return masks;
}

}  // namespace

std::optional<int32_t> ParseDepthValue(std::string_view text) {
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
      case '$': case 'x': case 'X': base = 16; break;
      case '&': base = 8; break;
      case '%': base = 2; break;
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

void ProcessParams() {
  TOxlCmdLineParser parser;
  parser.SetArgSource(asArgList);
  parser.SetUsageFormat(ufThreeColumns);
  RegisterToolOptions(parser);
  AppParams.OptionsText = "Available options:" + std::string(platform::kLineBreak) +
                          parser.FormatOptionsUsage("  ", "main", 102, "  ", 30);
  parser.Parse();

  if (parser.ArgCount() == 0 || parser.LongOptionExists("help") || parser.OptionExists("?"))
    ShowHelpAndExit();
  if (parser.OptionExists("version")) WriteVersionBanner(true);
  if (parser.LongOptionExists("home")) {
    platform::OpenUrl(std::string(HomePageUrl));
    WriteMessageAndExit("", 0);
  }
  // An option the tool does not know must never let a run go ahead: the
  // user asked for something the tool would not do.
  const std::string unknown = FirstUnknownOption(parser);
  if (!unknown.empty()) ShowErrorAndExit("Unknown option: " + unknown);
  if (parser.OptionExists("r")) AppParams.RecurseDepth = RecurseDepthFrom(parser);
  if (parser.OptionExists("j")) AppParams.Jobs = JobsFrom(parser);
  AppParams.ExcludeMasks = ExcludeMasksFrom(parser);

  // A path that cannot be made absolute (an empty argument, or a current
  // directory that no longer exists) names no directory: it must never turn
  // into another one.
  std::optional<std::string> dir = platform::ExpandPath(LastParam());
  if (!dir || !platform::IsExistingDir(AddLongPathPrefix(*dir)))
    ShowErrorAndExit("The last parameter should be the name of an existing directory.");
  AppParams.Directory = *dir;

  if (parser.OptionExists("k")) AppParams.RemoveSpecialDirs = false;
  if (parser.OptionExists("d")) AppParams.RemoveMainDir = true;
  if (parser.OptionExists("n")) AppParams.DryRun = true;
  if (parser.LongOptionExists("one-file-system")) AppParams.OneFileSystem = true;
}
