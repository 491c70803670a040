// The tool's screens other than the run report: usage block, version banner,
// examples, help screen and error screen. A screen is a value: the entry
// writes its text and ends with its exit code, and no run follows it.
#pragma once

#include <string>
#include <string_view>

#include "app/app_params.h"

// The maker's name and the home page that --home opens and the banner shows.
extern const std::string_view MakerName;
extern const std::string_view HomePageUrl;

struct Screen {
  std::string Text;  // written as it stands; empty writes nothing
  int ExitCode = 0;
};

// Usage line, the rules of the command line, and a closing empty line.
std::string UsageBlock(const TAppParams& params);
// Product, version, platform and date; the description; the maker line.
std::string VersionBanner();
// Three sample invocations, headed by an empty line and "Examples:".
std::string ExamplesBlock(const TAppParams& params);
// Banner, usage, options table and examples; exit code 0.
Screen HelpScreen(const TAppParams& params);
// The banner alone; exit code 0.
Screen VersionScreen();
// `ErrorText` (unless empty) and an empty line, the usage block and a hint
// at --help; exit code 1.
Screen ErrorScreen(const TAppParams& params, const std::string& ErrorText);
