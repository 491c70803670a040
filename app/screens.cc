#include "app/screens.h"

#include "app/app_params.h"
#include "fileutils/text_utils.h"
#include "platform/conventions.h"

const std::string_view MakerName = VACORA_MAKER;
const std::string_view HomePageUrl = VACORA_HOME_PAGE;

namespace {

constexpr std::string_view kProductName = "Vacora";
constexpr std::string_view kVersion = VACORA_VERSION;
constexpr std::string_view kReleaseDate = "2018.01.19";
constexpr std::string_view kDescription =
    "Recursively removes empty subdirectories from the specified directory.";

std::string Str(std::string_view text) { return std::string(text); }

}  // namespace

void WriteUsage() {
  WriteLine("Usage: " + AppParams.ExeName + " [-r=X] [-d] [-k] [-h] [-V] [--home] Directory...");
  WriteLine();
  WriteLine("Mandatory arguments to long options are mandatory for short options too.");
  Write("Options are case-sensitive. ");
  WriteLine("Options in square brackets are optional.");
  WriteLine("Every parameter that is not an option must be the name of an existing directory.");
  WriteLine();
}

void WriteVersionBanner(bool AndExit) {
  WriteLine(Str(kProductName) + " version " + Str(kVersion) + " " + Str(platform::kPlatformTag) +
            " (" + Str(kReleaseDate) + ")");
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
  WriteLine("Delete all empty subdirectories from " + QuoteStr(dir) + ", but do not delete " +
            QuoteStr(dir) + " even if it is empty:");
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
  WriteExamples();
  WriteMessageAndExit("", 0);
}

void ShowErrorAndExit(const std::string& ErrorText) {
  if (!ErrorText.empty()) WriteLine(ErrorText + Str(platform::kLineBreak));
  WriteUsage();
  WriteMessageAndExit("Try \"" + AppParams.ExeName + " --help\" for more info.", 1);
}
