// Helpers shared by the parser's tests: a parser fed with an argument list
// of the test's choosing, and the options the Vacora tool registers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cmdline/cmdline_parser.h"

namespace cmdline_test {

inline const std::string kRecurseDescription =
    "Recursively removes empty directories up to level X in the directory structure "
    "(default X=500).";
inline const std::string kKeepDescription =
    "By default, the program deletes empty directories with the \"Read-only\",    \"Hidden\" "
    "and \"System\" attributes set. If you want to keep such directories, use this option.";

// True where "/" starts a short option as "-" does.
inline const bool kSlashIsPrefix = platform::kOptionPrefixChars.find('/') != std::string::npos;

// A parser reading `Args` (the program name is put in front) from the
// argument list.
inline TOxlCmdLineParser ArgListParser(std::vector<std::string> Args) {
  TClpProcessArgs source;
  source.ArgList.push_back("vacora.exe");
  for (std::string& a : Args) source.ArgList.push_back(std::move(a));
  TOxlCmdLineParser parser(std::move(source));
  parser.SetArgSource(asArgList);
  return parser;
}

// The seven options of the tool, in its order.
inline void RegisterToolOptions(TOxlCmdLineParser& p) {
  p.RegisterOption("r", "recurse", vtRequired, false, false, kRecurseDescription, "X", "main");
  p.RegisterOption("d", "remove-main-dir", vtNone, false, false,
                   "Also removes the input directory given on the command line (if empty).", "", "main");
  p.RegisterOption("k", "keep-special-dirs", vtNone, false, false, kKeepDescription, "", "main");
  p.RegisterOption("h", "help", vtNone, false, false, "Show this help.", "", "main");
  p.RegisterShortOption("?", vtNone, false, true, "", "", "");
  p.RegisterOption("V", "version", vtNone, false, false, "Show application version.", "", "main");
  p.RegisterLongOption("home", vtNone, false, false, "Opens program home page in the default browser.", "",
                       "main");
}

// A parser with the tool's options that has parsed `Args`.
inline TOxlCmdLineParser ParsedToolParser(std::vector<std::string> Args) {
  TOxlCmdLineParser p = ArgListParser(std::move(Args));
  RegisterToolOptions(p);
  p.Parse();
  return p;
}

}  // namespace cmdline_test
