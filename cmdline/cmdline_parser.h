// Oxl.CmdLineParser: a reusable command-line parser.
//
// An application creates one TOxlCmdLineParser, registers its options, calls
// Parse and then asks which options were given and with which values. The
// parser also builds the options table of a help screen. It never prints and
// never throws for a bad command line: every problem becomes an entry of
// Errors(), and the application decides what to do with it.
//
// Texts are UTF-8 byte strings; lengths and positions count bytes. Counts and
// indexes are 32-bit signed; -1 means "not found".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/conventions.h"

// ---- Module constants -------------------------------------------------------

inline constexpr std::string_view ClpLongOptionPrefix = "--";
// An argument starting with one of these characters is a short option.
inline constexpr std::string_view ClpOptionPrefixChars = platform::kOptionPrefixChars;
inline constexpr char ClpValueSeparator = '=';
inline constexpr std::string_view ClpDefaultEndOfOptionsMarker = "--";
inline constexpr std::string_view ClpDefaultArgName = "ARG";
// Message of the error recorded for an option argument that names no
// registered option; the error's ParamIndex leads to the argument as typed.
inline constexpr std::string_view ClpUnregisteredOptionMessage = "Unregistered option";
// Message of the error recorded for a value given to an option that takes
// none; the error's ParamIndex leads to the argument as typed.
inline constexpr std::string_view ClpValueNotAcceptedMessage = "Option does not accept value";
// Line end inside the options table.
inline constexpr std::string_view ClpLineBreak = platform::kLineBreak;
// Characters after which an options-table description may be wrapped.
inline constexpr std::string_view UsageBreakChars = " !\"#$%()*+,-.:;<=>@[\\]^{|}~";

// ---- Enumerations -------------------------------------------------------------

enum TClpValueType : int32_t { vtNone = 0, vtRequired = 1, vtOptional = 2 };

enum TClpNameKind : int32_t { nkNone = 0, nkShort = 1, nkLong = 2, nkShortAndLong = 3 };

enum TClpParamType : int32_t {
  ptCommand = 0,
  ptStickedParam = 1,
  ptValue = 2,
  ptShortOption = 3,
  ptShortOptionWithValue = 4,
  ptLongOption = 5,
  ptLongOptionWithValue = 6,
  ptInvalidOption = 7,
  ptEndOfOptions = 8,
  ptQuoted = 9,
};

// Where the arguments come from: the parser's own split of the raw command
// line, or the argument list the runtime provides.
enum TClpArgSource : int32_t { asCommandLine = 0, asArgList = 1 };

enum TClpUsageFormat : int32_t { ufNoColumns = 0, ufTwoColumns = 1, ufThreeColumns = 2 };

// ---- Records ------------------------------------------------------------------

// One registered option.
struct TClpOption {
  std::string ShortName;  // without prefix; empty if none
  std::string LongName;   // without prefix; empty if none
  std::string Value;      // as found on the command line, quotes kept
  TClpValueType ValueType = vtNone;
  TClpNameKind NameKind = nkNone;
  bool UserFlag = false;   // the application's own; the parser ignores it
  bool Exists = false;     // the option occurred
  bool Processed = false;  // an occurrence was handled (also one with an error)
  bool Hidden = false;     // left out of the options table
  std::string Description;
  std::string ArgName{ClpDefaultArgName};
  std::string Group;
  // The option may be given any number of times and keeps every occurrence
  // in Values: one entry per occurrence, in command-line order, holding the
  // value that occurrence gave (quotes kept), or empty when it gave none.
  // Value still holds the last value given.
  bool AllowMultiple = false;
  std::vector<std::string> Values;
};

// One non-empty argument as the parse sees it.
struct TClpParam {
  std::string Arg;
  std::string OptionName;   // option arguments: name without prefix and value
  std::string OptionValue;  // the value attached to an option argument
  TClpParamType ParamType = ptValue;
  int32_t ArgIndex = -1;  // 0-based index in Argv
  bool Parsed = false;
};

struct TClpError {
  std::string Arg;
  std::string Message;
  int32_t ParamIndex = -1;  // 0-based index in Params
};

struct TClpUnknownParam {
  std::string Arg;
  int32_t ParamIndex = -1;  // 0-based index in Params
};

// A command expected at CommandPosition.
struct TClpCommand {
  std::string ShortName;
  std::string LongName;
  std::string Description;  // the application's own
  bool UserFlag = false;    // the application's own
};

// A positional parameter at a fixed 1-based position.
struct TClpStickedParam {
  int32_t Position = -1;
  std::string Value;        // filled by the parse
  std::string ArgName;      // the application's own
  std::string Description;  // the application's own
};

using TArgv = std::vector<std::string>;

// What the parser reads in place of the process when an application (or a
// test) supplies its own arguments.
struct TClpProcessArgs {
  TArgv ArgList;            // entry 0 the program's path, as the runtime gives it
  std::string CommandLine;  // the raw command line as one text
};

// ---- Module routines ------------------------------------------------------------

// Appends the words of `S` to `A` (only the space separates words; a double
// quote after a space or "=" opens a quoted section; quotes are kept).
void SplitCommandLine(const std::string& S, TArgv& A);

// `S` without its first and last byte when both are `Q` (and S has at least
// two bytes); else `S` unchanged.
std::string TrimQuotes(const std::string& S, char Q);

// Wraps `Line` to `MaxLength` columns; continuation lines are indented by
// `Indent` copies of `IndentChar`, lines end with `LineBreak` (none after the
// last). A `MaxLength` of 0 or below returns `Line` unchanged.
std::string WrapLongLine(const std::string& Line, int32_t MaxLength, int32_t Indent, bool IndentFirstLine,
                         char IndentChar, std::string_view LineBreak);

// 1-based position of the last character of UsageBreakChars at or before
// `Limit` in `Text`; -1 if none, if `Text` is empty, `Limit` < 1 or `Limit`
// exceeds the length of `Text`.
int32_t LastBreakPos(const std::string& Text, int32_t Limit);

// ---- The parser ---------------------------------------------------------------------

class TOxlCmdLineParser {
 public:
  // Reads the process's command line and arguments (platform layer).
  TOxlCmdLineParser();
  // Reads `Source` in place of the process.
  explicit TOxlCmdLineParser(TClpProcessArgs Source);
  virtual ~TOxlCmdLineParser();

  // A copy is an independent parser holding copies of every list.
  TOxlCmdLineParser(const TOxlCmdLineParser&) = default;
  TOxlCmdLineParser& operator=(const TOxlCmdLineParser&) = default;
  TOxlCmdLineParser(TOxlCmdLineParser&&) noexcept = default;
  TOxlCmdLineParser& operator=(TOxlCmdLineParser&&) noexcept = default;

  // ---- Settings ----
  // Switches the argument source and re-reads the arguments when it changes.
  void SetArgSource(TClpArgSource Value);
  void SetUsageFormat(TClpUsageFormat Value);
  void SetIgnoreCase(bool Value) { FIgnoreCase = Value; }
  void SetAllowDuplicateOptions(bool Value) { FAllowDuplicateOptions = Value; }
  void SetEndOfOptionsMarker(const std::string& Value) { FEndOfOptionsMarker = Value; }
  void SetCommandPosition(int32_t Value) { FCommandPosition = Value; }

  TClpArgSource ArgSource() const { return FArgSource; }
  TClpUsageFormat UsageFormat() const { return FUsageFormat; }
  bool IgnoreCase() const { return FIgnoreCase; }
  bool AllowDuplicateOptions() const { return FAllowDuplicateOptions; }
  const std::string& EndOfOptionsMarker() const { return FEndOfOptionsMarker; }
  int32_t CommandPosition() const { return FCommandPosition; }

  // ---- Registration ----
  // `AllowMultiple`: the option collects the values of all its occurrences
  // (see TClpOption::Values); without it each value replaces the previous.
  void RegisterOption(const std::string& ShortName, const std::string& LongName, TClpValueType ValueType,
                      bool UserFlag, bool Hidden, const std::string& Description, const std::string& ArgName,
                      const std::string& Group, bool AllowMultiple = false);
  void RegisterShortOption(const std::string& ShortName, TClpValueType ValueType, bool UserFlag, bool Hidden,
                           const std::string& Description, const std::string& ArgName,
                           const std::string& Group, bool AllowMultiple = false);
  void RegisterLongOption(const std::string& LongName, TClpValueType ValueType, bool UserFlag, bool Hidden,
                          const std::string& Description, const std::string& ArgName,
                          const std::string& Group, bool AllowMultiple = false);
  // Appends a command (looked for at CommandPosition) / a sticked parameter.
  void RegisterCommand(const std::string& ShortName, const std::string& LongName,
                       const std::string& Description = "");
  void RegisterStickedParam(int32_t Position, const std::string& ArgName = "",
                            const std::string& Description = "");

  // ---- Lookups (0-based index or -1) ----
  int32_t FindShortOptionIndex(const std::string& Name) const;
  int32_t FindLongOptionIndex(const std::string& Name) const;
  int32_t FindOptionIndex(const std::string& Name) const;
  int32_t FindCommandIndex(const std::string& Name) const;
  int32_t FindStickedParamIndex(int32_t Position) const;
  static void InitOption(TClpOption& Option);

  // ---- Acquisition and parsing ----
  std::string GetCommandLineText() const;
  void ReadArgs();
  void Parse();
  TClpParamType ClassifyArg(const std::string& Arg) const;
  static bool IsOptionPrefixChar(char C);
  void AddError(const std::string& Arg, const std::string& Message, int32_t ParamIndex);
  void AddUnknownParam(const std::string& Arg, int32_t ParamIndex);
  void CollectUnparsedArgs(int32_t StartIndex);

  // ---- Queries ----
  bool ShortOptionExists(const std::string& Name) const;
  bool LongOptionExists(const std::string& Name) const;
  bool OptionExists(const std::string& Name) const;
  std::string GetOptionValue(const std::string& Name, const std::string& Default) const;
  // Every occurrence's value of an option registered with AllowMultiple, in
  // command-line order, each with one pair of enclosing double quotes
  // removed (an occurrence without a value gives an empty entry). Empty for
  // a name that is not registered and for options without AllowMultiple.
  std::vector<std::string> GetOptionValues(const std::string& Name) const;
  // The arguments that stand for themselves, as indexes into Params in
  // command-line order: every plain or quoted argument that no option took
  // as its value, then every argument after the end-of-options marker.
  std::vector<int32_t> PositionalParams() const;

  // ---- Options table ----
  std::string FormatOptionsUsage(const std::string& Prefix, const std::string& GroupFilter,
                                 int32_t MaxLineLength, const std::string& Gap, int32_t MaxNamesWidth) const;

  // ---- Results (read-only) ----
  const std::string& CommandLine() const { return FCommandLine; }
  const TArgv& Argv() const { return FArgv; }
  int32_t ArgCount() const { return FArgCount; }
  const std::vector<TClpError>& Errors() const { return FErrors; }
  const std::vector<TClpParam>& Params() const { return FParams; }
  const std::vector<TClpOption>& Options() const { return FOptions; }
  const std::vector<std::string>& UnparsedArgs() const { return FUnparsedArgs; }
  const std::vector<TClpCommand>& Commands() const { return FCommands; }
  const std::vector<TClpStickedParam>& StickedParams() const { return FStickedParams; }
  const std::vector<TClpUnknownParam>& UnknownParams() const { return FUnknownParams; }
  const std::string& Command() const { return FCommand; }

 private:
  // The record that a one-name registration of `Name` writes into: the
  // option found under that name, or a new record of kind `NewKind`.
  TClpOption& OptionToRegister(const std::string& Name, TClpNameKind NewKind, bool& IsNew);
  void Init();
  void ClearLists();
  bool SameName(const std::string& A, const std::string& B) const;
  TArgv SourceArgList() const;
  std::string SourceCommandLine() const;
  void PrepareParams();
  void ParseParams();
  void HandleOption(TClpParam& P, int32_t Index, int32_t Next);

  std::string FCommandLine;
  TArgv FArgv;
  int32_t FArgCount = 0;
  std::vector<TClpError> FErrors;
  std::vector<TClpParam> FParams;
  std::vector<TClpOption> FOptions;
  std::vector<std::string> FUnparsedArgs;
  std::vector<TClpCommand> FCommands;
  std::vector<TClpStickedParam> FStickedParams;
  std::vector<TClpUnknownParam> FUnknownParams;
  TClpArgSource FArgSource = asCommandLine;
  std::string FEndOfOptionsMarker{ClpDefaultEndOfOptionsMarker};
  bool FIgnoreCase = false;
  bool FAllowDuplicateOptions = false;
  TClpUsageFormat FUsageFormat = ufTwoColumns;
  int32_t FCommandPosition = -1;
  std::string FCommand;
  // Set when the arguments come from the caller instead of the process.
  std::optional<TClpProcessArgs> FSource;
};
