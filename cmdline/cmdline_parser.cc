// Construction, settings and acquisition of the arguments.
#include "cmdline/cmdline_parser.h"

#include <utility>

#include "fileutils/text_utils.h"
// The process's own arguments and command line, the parser's default source.
#include "platform/platform.h"

TOxlCmdLineParser::TOxlCmdLineParser() { Init(); }

TOxlCmdLineParser::TOxlCmdLineParser(TClpProcessArgs Source) : FSource(std::move(Source)) { Init(); }

TOxlCmdLineParser::~TOxlCmdLineParser() { ClearLists(); }

void TOxlCmdLineParser::Init() {
  ClearLists();
  FCommandPosition = -1;
  FCommand.clear();
  FAllowDuplicateOptions = false;
  FUsageFormat = ufTwoColumns;
  FEndOfOptionsMarker = ClpDefaultEndOfOptionsMarker;
  FArgSource = asCommandLine;
  FCommandLine = GetCommandLineText();
  ReadArgs();
}

void TOxlCmdLineParser::ClearLists() {
  FArgv.clear();
  FErrors.clear();
  FParams.clear();
  FOptions.clear();
  FCommands.clear();
  FStickedParams.clear();
  FUnknownParams.clear();
}

void TOxlCmdLineParser::SetArgSource(TClpArgSource Value) {
  if (Value == FArgSource) return;
  FArgSource = Value;
  FCommandLine = GetCommandLineText();
  ReadArgs();
}

void TOxlCmdLineParser::SetUsageFormat(TClpUsageFormat Value) { FUsageFormat = Value; }

TArgv TOxlCmdLineParser::SourceArgList() const {
  return FSource ? FSource->ArgList : platform::ProcessArgs();
}

std::string TOxlCmdLineParser::SourceCommandLine() const {
  return FSource ? FSource->CommandLine : platform::RawCommandLine();
}

std::string TOxlCmdLineParser::GetCommandLineText() const {
  std::string text;
  if (FArgSource == asCommandLine) {
    text = SourceCommandLine();
  } else {
    // Only an argument holding a space is quoted, and nothing inside it is
    // escaped: the text is for display, not for splitting again exactly.
    for (const std::string& arg : SourceArgList()) {
      text += ' ';
      text += arg.find(' ') != std::string::npos ? QuoteStr(arg) : arg;
    }
  }
  return TrimLeft(text);
}

void TOxlCmdLineParser::ReadArgs() {
  FArgv.clear();
  if (FArgSource == asCommandLine) {
    TArgv words;
    SplitCommandLine(SourceCommandLine(), words);
    if (words.size() > 1) FArgv.assign(words.begin() + 1, words.end());
  } else {
    TArgv args = SourceArgList();
    if (args.size() > 1) FArgv.assign(args.begin() + 1, args.end());
  }
  FArgCount = static_cast<int32_t>(FArgv.size());
}
