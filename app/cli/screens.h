// The tool's screens other than the run report: usage block, version banner,
// examples, help screen and error screen. A screen is a value: the entry
// writes its text and ends with its exit code, and no run follows it.
#pragma once

#include <string>
#include <string_view>

#include "app/cli/app_params.h"

// The maker's name and the home page that --home opens and the banner shows.
extern const std::string_view kMakerName;
extern const std::string_view kHomePageUrl;

struct Screen {
  std::string Text;  // written as it stands; empty writes nothing
  int ExitCode = 0;
};

// The blocks the screens are made of, each appended to `out`: the usage
// line, the rules of the command line and a closing empty line; the
// product, version, platform and date, the description and the maker line;
// three sample invocations headed by an empty line and "Examples:".
void WriteUsage(std::string& out, const TAppParams& params);
void WriteVersionBanner(std::string& out);
void WriteExamples(std::string& out, const TAppParams& params);

// The screens. Each ends the process: the entry writes the screen and
// returns its exit code from the program, so nothing unwinds through the
// caller to get there.
// `msg` as one line unless it is empty; the exit code given.
Screen WriteMessageAndExit(const std::string& msg, int exit_code);
// Banner, usage, options table and examples; exit code 0.
Screen ShowHelpAndExit(const TAppParams& params);
// The banner alone; exit code 0.
Screen ShowVersionAndExit();
// `error_text` (unless empty) and an empty line, the usage block and a hint
// at --help; exit code 1.
Screen ShowErrorAndExit(const TAppParams& params, const std::string& error_text);
