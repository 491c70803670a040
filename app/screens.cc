/*
 * Builds the tool's console screens and writes them at once, line by line. The program name, usage
 * tokens and options text are read from AppParams at call time, so it must be filled before a
 * screen is written. Help chains the banner, usage and examples and ends with exit code 0; the
 * error screen shares the usage block but ends with 1.
 */
#include "app/screens.h"

#include <vector>

#include "app/app_params.h"
#include "fileutils/text_utils.h"
#include "platform/conventions.h"

// The extern declarations in the header give these two external linkage; const alone would keep
// them local to this file.
const std::string_view MakerName = VACORA_MAKER;
const std::string_view HomePageUrl = VACORA_HOME_PAGE;

namespace {

constexpr std::string_view kProductName = "Vacora";
constexpr std::string_view kVersion = VACORA_VERSION;
constexpr std::string_view kReleaseDate = "2018.01.19";
constexpr std::string_view kDescription =
    "Recursively removes empty subdirectories from the specified directory.";

constexpr std::string_view kNumberNotation = VACORA_NUMBER_NOTATION;
// The usage line wraps between tokens before this width; continuation lines
// start below the first option token.
constexpr size_t kUsageWidth = 102;

// Needed because a string_view cannot be joined to a std::string with + in C++17 or C++20.
std::string Str(std::string_view text) { return std::string(text); }

void WriteUsageLine() {
  const std::string head = "Usage: " + AppParams.ExeName + " ";
  std::string line = head;
  size_t tokens_on_line = 0;
  std::vector<std::string> tokens = AppParams.UsageTokens;
  // Added to a copy, so AppParams stays unchanged; it also ensures that the last line holds a
  // token.
  tokens.emplace_back("Directory...");
  for (const std::string& token : tokens) {
    // The 1 is the joining space: at 90 characters, an 11-character token fits exactly (102),
    // while one of 12 wraps. A token too long for any line still gets its own, since an empty line
    // never wraps.
    if (tokens_on_line > 0 && line.size() + 1 + token.size() > kUsageWidth) {
      WriteLine(line);
      line = std::string(head.size(), ' ');
      tokens_on_line = 0;
    }
    if (tokens_on_line > 0) line += " ";
    line += token;
    ++tokens_on_line;
  }
  // The loop writes a line only on wrapping, so the last one is still pending here.
  WriteLine(line);
}

}  // namespace

void WriteUsage() {
  WriteUsageLine();
  WriteLine();
  WriteLine("Mandatory arguments to long options are mandatory for short options too.");
  Write("Options are case-sensitive. ");
  WriteLine("Options in square brackets are optional.");
  WriteLine("Every parameter that is not an option must be the name of an existing directory.");
  WriteLine();
}

void WriteVersionBanner(bool AndExit) {
  WriteLine(Str(kProductName) + " version " + Str(kVersion) + " " + Str(platform::kPlatformTag) + " (" +
            Str(kReleaseDate) + ")");
  WriteLine(Str(kDescription));
  WriteLine(Str(MakerName) + ", " + Str(HomePageUrl));
  if (AndExit) WriteMessageAndExit("", 0);
}

void WriteExamples() {
  const std::string dir = Str(platform::kSampleDir);
  const std::string& exe = AppParams.ExeName;
  WriteLine();
  WriteLine("Examples:");
  WriteLine();
  WriteLine("Delete all empty subdirectories from " + QuoteStr(dir) + ", but do not delete " + QuoteStr(dir) +
            " even if it is empty:");
  WriteLine("  " + exe + " " + dir);
  WriteLine();
  WriteLine("Delete all empty subdirectories from " + QuoteStr(dir) + ", and delete " + QuoteStr(dir) +
            " if it is empty.");
  WriteLine("  " + exe + " -d " + dir);
  WriteLine();
  WriteLine("Remove all empty subdirectories from the current directory.");
  WriteLine("  " + exe + " " + Str(platform::kCurrentDirArg));
}

void ShowHelpAndExit() {
  WriteVersionBanner(false);
  WriteLine();
  WriteUsage();
  WriteLine(AppParams.OptionsText);
  WriteLine();
  WriteLine(Str(kNumberNotation));
  WriteExamples();
  WriteMessageAndExit("", 0);
}

void ShowErrorAndExit(const std::string& ErrorText) {
  // An empty ErrorText skips the line break too, so the screen then starts with the usage line.
  if (!ErrorText.empty()) WriteLine(ErrorText + Str(platform::kLineBreak));
  WriteUsage();
  WriteMessageAndExit("Try \"" + AppParams.ExeName + " --help\" for more info.", 1);
}
