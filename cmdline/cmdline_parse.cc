// Classification of the arguments and the parse against the registered
// options, commands and sticked parameters.
#include "cmdline/cmdline_parser.h"
#include "fileutils/text_utils.h"

// Turns FArgv into results in two passes. PrepareParams gives every non-empty argument a kind,
// then ParseParams walks the list, hands options to HandleOption and finally reports what was not
// claimed. The kinds have to be known before the walk, because an option looks one element ahead
// for its value. The passes share the Parsed flag: a value marked by its option is skipped by the
// walk and by the final sweep. Registration has to come before Parse, as names are looked up
// during the walk.
bool TOxlCmdLineParser::IsOptionPrefixChar(char C) {
  return ClpOptionPrefixChars.find(C) != std::string_view::npos;
}

// The order of the tests decides. The marker comes first, so "--" is invalid only when another
// marker is set, and the long prefix comes before the short one, which would match "--a" as well.
// Only a bare "-=" or "--=" is invalid; "-=1" passes as a short option with an empty name.
TClpParamType TOxlCmdLineParser::ClassifyArg(const std::string& Arg) const {
  const std::string_view a = Arg;
  if (a == FEndOfOptionsMarker) return ptEndOfOptions;
  if (!a.empty() && a.front() == '"') return ptQuoted;
  if (a == ClpLongOptionPrefix) return ptInvalidOption;
  if (a.size() == 1 && IsOptionPrefixChar(a[0])) return ptInvalidOption;
  if (a.size() == 2 && IsOptionPrefixChar(a[0]) && a[1] == ClpValueSeparator) return ptInvalidOption;
  if (a.size() == ClpLongOptionPrefix.size() + 1 && a.starts_with(ClpLongOptionPrefix) &&
      a.back() == ClpValueSeparator)
    return ptInvalidOption;
  if (a.starts_with(ClpLongOptionPrefix))
    return a.substr(ClpLongOptionPrefix.size()).find(ClpValueSeparator) != std::string_view::npos
               ? ptLongOptionWithValue
               : ptLongOption;
  if (!a.empty() && IsOptionPrefixChar(a[0]))
    return a.substr(1).find(ClpValueSeparator) != std::string_view::npos ? ptShortOptionWithValue
                                                                         : ptShortOption;
  return ptValue;
}

void TOxlCmdLineParser::AddError(const std::string& Arg, const std::string& Message, int32_t ParamIndex) {
  FErrors.push_back(TClpError{Arg, Message, ParamIndex});
}

void TOxlCmdLineParser::AddUnknownParam(const std::string& Arg, int32_t ParamIndex) {
  FUnknownParams.push_back(TClpUnknownParam{Arg, ParamIndex});
}

// A negative start means 0, and a start at or past the end collects nothing. Marking the elements
// as parsed keeps the final sweep from reporting them.
void TOxlCmdLineParser::CollectUnparsedArgs(int32_t StartIndex) {
  const int32_t count = static_cast<int32_t>(FParams.size());
  for (int32_t j = StartIndex < 0 ? 0 : StartIndex; j < count; ++j) {
    FUnparsedArgs.push_back(FParams[j].Arg);
    FParams[j].Parsed = true;
  }
}

// FParams is rebuilt on each call, but errors, unknown parameters, unparsed arguments and option
// states are not reset, so a second call adds to them.
void TOxlCmdLineParser::Parse() {
  PrepareParams();
  ParseParams();
}

void TOxlCmdLineParser::PrepareParams() {
  FParams.clear();
  for (int32_t i = 0; i < FArgCount; ++i) {
    const std::string& arg = FArgv[i];
    // From here on an index in FParams can be lower than ArgIndex: in {"", "x"} the "x" is element
    // 0 with ArgIndex 1.
    if (arg.empty()) continue;
    TClpParam p;
    p.Arg = arg;
    // Positions count the arguments as given, empty ones included.
    if (FCommandPosition == i + 1)
      p.ParamType = ptCommand;
    else if (FindStickedParamIndex(i + 1) != -1)
      p.ParamType = ptStickedParam;
    else
      p.ParamType = ClassifyArg(arg);
    p.ArgIndex = i;
    p.Parsed = false;
    FParams.push_back(p);
  }
}

void TOxlCmdLineParser::ParseParams() {
  const int32_t count = static_cast<int32_t>(FParams.size());
  for (int32_t i = 0; i < count; ++i) {
    const int32_t next = i + 1 < count ? i + 1 : -1;
    // Works on a copy that is stored at the end of the round. HandleOption may mark the next
    // element directly, which that store does not touch.
    TClpParam p = FParams[i];
    if (p.Parsed) continue;  // taken as the value of the option before it

    bool endOfOptions = false;
    switch (p.ParamType) {
      case ptCommand:
        // Set for an unknown command too, so that it gets one error and not a second one from the
        // sweep.
        p.Parsed = true;
        if (FindCommandIndex(p.Arg) != -1) {
          FCommand = p.Arg;
        } else {
          FCommand.clear();
          AddError(p.Arg, "Unknown command", i);
        }
        break;
      case ptStickedParam: {
        // The same position PrepareParams classified by.
        const int32_t position = p.ArgIndex + 1;
        p.Parsed = true;
        const int32_t k = FindStickedParamIndex(position);
        if (k != -1)
          FStickedParams[k].Value = p.Arg;
        else
          AddError(p.Arg, "Sticked parameter not registered at position " + IntToText(position), i);
        break;
      }
      case ptEndOfOptions:
        // Written straight to the list, because leaving the loop skips the store below.
        FParams[i].Parsed = true;
        CollectUnparsedArgs(i + 1);
        endOfOptions = true;
        break;
      case ptShortOption:
      case ptShortOptionWithValue:
      case ptLongOption:
      case ptLongOptionWithValue:
        HandleOption(p, i, next);
        p.Parsed = true;
        break;
      case ptValue:
      case ptQuoted:
      case ptInvalidOption:
        break;
    }
    // The break inside the switch leaves only the switch, hence the flag.
    if (endOfOptions) break;
    FParams[i] = p;
  }

  // Runs after the walk, so these errors follow those of the options whatever the argument order:
  // "a" before an unregistered "-x" is reported second.
  for (int32_t j = 0; j < count; ++j) {
    if (FParams[j].Parsed) continue;
    AddError(FParams[j].Arg, "Unknown parameter", j);
    AddUnknownParam(FParams[j].Arg, j);
  }
}

namespace {

// The option name of the option argument `P` (its argument without the
// prefix) in `Name`, and the value attached after the separator in `Val`;
// returns whether a value is attached.
bool SplitOptionArg(const TClpParam& P, bool IsLong, std::string& Name, std::string& Val) {
  Name = P.Arg.substr(IsLong ? ClpLongOptionPrefix.size() : 1);
  if (P.ParamType != ptShortOptionWithValue && P.ParamType != ptLongOptionWithValue) return false;
  // The first separator splits: "-r=a=b" gives "r" and "a=b".
  const size_t sep = Name.find(ClpValueSeparator);
  if (sep != std::string::npos) {
    Val = Name.substr(sep + 1);
    Name.resize(sep);
  }
  return true;
}

}  // namespace

void TOxlCmdLineParser::HandleOption(TClpParam& P, int32_t Index, int32_t Next) {
  const bool isLong = P.ParamType == ptLongOption || P.ParamType == ptLongOptionWithValue;
  std::string name;
  std::string val;
  bool hasVal = SplitOptionArg(P, isLong, name, val);
  P.OptionName = name;

  // Each prefix searches its own names, so "--d" does not find a short option "d".
  const int32_t k = isLong ? FindLongOptionIndex(name) : FindShortOptionIndex(name);
  if (k == -1) {
    AddError(name, std::string(ClpUnregisteredOptionMessage), Index);
  } else {
    TClpOption o = FOptions[k];
    o.Exists = true;
    const bool takesValue = o.ValueType == vtRequired || o.ValueType == vtOptional;
    if (takesValue) {
      // An attached value wins over the next argument, and "-r=" counts as an attached empty value
      // that satisfies vtRequired.
      if (hasVal) {
        o.Value = val;
      } else if (Next != -1 && (FParams[Next].ParamType == ptValue || FParams[Next].ParamType == ptQuoted)) {
        val = FParams[Next].Arg;
        o.Value = val;
        hasVal = true;
        FParams[Next].Parsed = true;
      } else if (o.ValueType == vtRequired) {
        // Value is left alone, so after "-r=5 -r" it is still "5".
        AddError(name, "Option requires value", Index);
      }
    }
    if (hasVal && o.ValueType == vtNone) AddError(name, std::string(ClpValueNotAcceptedMessage), Index);
    if (o.AllowMultiple) o.Values.push_back(takesValue && hasVal ? val : std::string());
    o.Processed = true;
    FOptions[k] = o;
  }
  // Also done for unregistered options and refused values, so the parameter shows what was typed.
  if (hasVal) P.OptionValue = val;
}
