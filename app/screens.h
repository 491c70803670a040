// The tool's screens other than the run report: usage block, version banner,
// examples, help screen and error screen. The help and error screens end the
// process; so does the banner when asked to.
#pragma once

#include <string>
#include <string_view>

// The maker's name and the home page that --home opens and the banner shows.
extern const std::string_view MakerName;
extern const std::string_view HomePageUrl;

// Usage line, the rules of the command line, and a closing empty line.
void WriteUsage();
// Product, version, platform and date; the description; the maker line. With
// `AndExit` the process then ends with exit code 0.
void WriteVersionBanner(bool AndExit);
// Three sample invocations, headed by an empty line and "Examples:".
void WriteExamples();
// Banner, usage, options table and examples; ends the process with code 0.
[[noreturn]] void ShowHelpAndExit();
// `ErrorText` (unless empty) and an empty line, the usage block and a hint
// at --help; ends the process with code 1.
[[noreturn]] void ShowErrorAndExit(const std::string& ErrorText);
