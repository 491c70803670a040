/*
 * Builds the text of the tool's screens in memory, line by line, with the platform's line break.
 * The Write functions that take `out` append one block each, and the functions returning a Screen
 * put such blocks together and add the exit code. Nothing here prints or ends the process, so a
 * caller must pass the returned value on.
 */
#include "app/cli/screens.h"

#include <vector>

#include "fileutils/text_utils.h"
#include "platform/conventions.h"

// A const at namespace scope is private to its source file by default; the extern declaration in
// the header, seen first, is what lets other files link to these two.
const std::string_view kMakerName = VACORA_MAKER;
const std::string_view kHomePageUrl = VACORA_HOME_PAGE;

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

// Needed because operator+ in C++17 does not join a std::string and a string_view.
std::string Str(std::string_view text) { return std::string(text); }

// `text` and the platform's line break, appended to `out`.
void Line(std::string& out, std::string_view text = "") {
  out.append(text);
  out.append(platform::kLineBreak);
}

void UsageLine(std::string& out, const TAppParams& params) {
  // Its length is also the indent of continuation lines: with the name "vacora" the head is 14
  // characters, so wrapped tokens start in column 15.
  const std::string head = "Usage: " + params.ExeName + " ";
  std::string line = head;
  size_t tokens_on_line = 0;
  std::vector<std::string> tokens = params.UsageTokens;
  // Added to the copy as a token like the others, so it wraps by the same rule and the last line
  // is not left without a token.
  tokens.emplace_back("Directory...");
  for (const std::string& token : tokens) {
    // The 1 is the space before the token. At 95 characters "[-r=X]" still fits, 95+1+6 = 102,
    // while a token of 7 moves down. The first token on a line is placed whatever its width, so an
    // overlong one cannot leave a line holding only the head or the indent.
    if (tokens_on_line > 0 && line.size() + 1 + token.size() > kUsageWidth) {
      Line(out, line);
      line = std::string(head.size(), ' ');
      tokens_on_line = 0;
    }
    if (tokens_on_line > 0) line += " ";
    line += token;
    ++tokens_on_line;
  }
  Line(out, line);
}

}  // namespace

void WriteUsage(std::string& out, const TAppParams& params) {
  UsageLine(out, params);
  Line(out);
  Line(out, "Mandatory arguments to long options are mandatory for short options too.");
  // Appended without a line break so that the next sentence continues on the same line.
  out += "Options are case-sensitive. ";
  Line(out, "Options in square brackets are optional.");
  Line(out, "Every parameter that is not an option must be the name of an existing directory.");
  Line(out);
}

void WriteVersionBanner(std::string& out) {
  Line(out, Str(kProductName) + " version " + Str(kVersion) + " " + Str(platform::kPlatformTag) + " (" +
                Str(kReleaseDate) + ")");
  Line(out, kDescription);
  Line(out, Str(kMakerName) + ", " + Str(kHomePageUrl));
}

void WriteExamples(std::string& out, const TAppParams& params) {
  const std::string dir = Str(platform::kSampleDir);
  const std::string& exe = params.ExeName;
  Line(out);
  Line(out, "Examples:");
  Line(out);
  Line(out, "Delete all empty subdirectories from " + QuoteStr(dir) + ", but do not delete " + QuoteStr(dir) +
                " even if it is empty:");
  // The directory stands unquoted in the commands, unlike in the sentences above them, so a sample
  // path with a space would read as two arguments.
  Line(out, "  " + exe + " " + dir);
  Line(out);
  Line(out, "Delete all empty subdirectories from " + QuoteStr(dir) + ", and delete " + QuoteStr(dir) +
                " if it is empty.");
  Line(out, "  " + exe + " -d " + dir);
  Line(out);
  Line(out, "Remove all empty subdirectories from the current directory.");
  Line(out, "  " + exe + " " + Str(platform::kCurrentDirArg));
}

Screen WriteMessageAndExit(const std::string& msg, int exit_code) {
  std::string out;
  // An empty message must leave the text empty; calling Line anyway would write an empty line.
  if (!msg.empty()) Line(out, msg);
  return {out, exit_code};
}

Screen ShowHelpAndExit(const TAppParams& params) {
  std::string out;
  WriteVersionBanner(out);
  Line(out);
  WriteUsage(out, params);
  Line(out, params.OptionsText);
  Line(out);
  Line(out, kNumberNotation);
  WriteExamples(out, params);
  return {out, 0};
}

Screen ShowVersionAndExit() {
  std::string out;
  WriteVersionBanner(out);
  return {out, 0};
}

Screen ShowErrorAndExit(const TAppParams& params, const std::string& error_text) {
  std::string out;
  // The break added here and the one from Line together leave an empty line between the message
  // and the usage block.
  if (!error_text.empty()) Line(out, error_text + Str(platform::kLineBreak));
  WriteUsage(out, params);
  Line(out, "Try \"" + params.ExeName + " --help\" for more info.");
  return {out, 1};
}
