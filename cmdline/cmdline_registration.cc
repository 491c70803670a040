// Option registration and the lookups by name or position.
#include <cstddef>

#include "cmdline/cmdline_parser.h"
#include "fileutils/text_utils.h"

namespace {

// Fills the parser's tables of options, commands and positional parameters, and searches them by
// linear scan. Lookups return an index into the table, or -1 when nothing matches, and the first
// entry registered wins. Unless duplicates are allowed, registering an option first looks its name
// up and overwrites the entry it finds; commands and positional parameters are simply appended.
// Names compare through SameName, which folds ASCII letters when FIgnoreCase is set.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The fields every registration writes; a registration also clears the
// parse state of the option, but not its Value.
void WriteRegistration(TClpOption& o, TClpValueType ValueType, bool UserFlag, bool Hidden,
                       const std::string& Description, const std::string& ArgName, const std::string& Group,
                       bool AllowMultiple) {
  o.ValueType = ValueType;
  o.UserFlag = UserFlag;
  o.Exists = false;
  o.Processed = false;
  o.Hidden = Hidden;
  o.Description = Description;
  o.ArgName = ArgName;
  o.Group = Group;
  o.AllowMultiple = AllowMultiple;
}

template <typename List, typename Match>
int32_t FindFirst(const List& Items, Match Matches) {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Matches(Items[i])) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace

// Folding covers a to z only, so "Help" equals "HELP" under FIgnoreCase, while bytes outside ASCII
// must match exactly. Two empty names count as equal.
bool TOxlCmdLineParser::SameName(const std::string& A, const std::string& B) const {
  if (A.size() != B.size()) return false;
  if (!FIgnoreCase) return A == B;
  for (size_t i = 0; i < A.size(); ++i)
    if (AsciiUpper(A[i]) != AsciiUpper(B[i])) return false;
  return true;
}

int32_t TOxlCmdLineParser::FindShortOptionIndex(const std::string& Name) const {
  // A long-only option has an empty ShortName, so without this check an empty Name would match the
  // first such option.
  if (Name.empty()) return -1;
  return FindFirst(FOptions, [&](const TClpOption& o) { return SameName(o.ShortName, Name); });
}

int32_t TOxlCmdLineParser::FindLongOptionIndex(const std::string& Name) const {
  if (Name.empty()) return -1;
  return FindFirst(FOptions, [&](const TClpOption& o) { return SameName(o.LongName, Name); });
}

// Short names win across the whole table: a later option with short name "v" is found before an
// earlier one with long name "v".
int32_t TOxlCmdLineParser::FindOptionIndex(const std::string& Name) const {
  int32_t index = FindShortOptionIndex(Name);
  return index != -1 ? index : FindLongOptionIndex(Name);
}

int32_t TOxlCmdLineParser::FindCommandIndex(const std::string& Name) const {
  // Both names are tested per command, so table order decides here, not short before long as in
  // FindOptionIndex.
  return FindFirst(FCommands, [&](const TClpCommand& c) {
    return SameName(c.ShortName, Name) || SameName(c.LongName, Name);
  });
}

// Position is matched by value; the result is the index of the entry, which can differ from
// Position.
int32_t TOxlCmdLineParser::FindStickedParamIndex(int32_t Position) const {
  return FindFirst(FStickedParams, [&](const TClpStickedParam& s) { return s.Position == Position; });
}

void TOxlCmdLineParser::InitOption(TClpOption& Option) { Option = TClpOption{}; }

void TOxlCmdLineParser::RegisterOption(const std::string& ShortName, const std::string& LongName,
                                       TClpValueType ValueType, bool UserFlag, bool Hidden,
                                       const std::string& Description, const std::string& ArgName,
                                       const std::string& Group, bool AllowMultiple) {
  // Trimming comes before the lookups, so " r " and "r" address the same entry.
  const std::string shortName = Trim(ShortName);
  const std::string longName = Trim(LongName);
  if (shortName.empty() && longName.empty()) return;

  int32_t index = -1;
  if (!FAllowDuplicateOptions) {
    // The short name decides first. With "-x, --recurse" registered, adding "r" with "recurse"
    // misses on "r", hits on "recurse" and turns that entry into "-r, --recurse".
    if (!shortName.empty()) index = FindShortOptionIndex(shortName);
    if (index == -1 && !longName.empty()) index = FindLongOptionIndex(longName);
  }
  if (index == -1) {
    FOptions.emplace_back();
    InitOption(FOptions.back());
    index = static_cast<int32_t>(FOptions.size()) - 1;
  }

  // The reference is taken after emplace_back, since growing the vector may move its elements.
  TClpOption& o = FOptions[index];
  // Both names are replaced, even by an empty one: registering "r" alone over "-r, --recurse"
  // drops the long name.
  o.LongName = longName;
  o.ShortName = shortName;
  WriteRegistration(o, ValueType, UserFlag, Hidden, Description, ArgName, Group, AllowMultiple);
  if (!shortName.empty() && !longName.empty())
    o.NameKind = nkShortAndLong;
  else
    o.NameKind = shortName.empty() ? nkLong : nkShort;
}

// The returned reference holds only until FOptions grows again. NewKind is applied to a new entry
// only; for an existing one the caller adjusts NameKind.
TClpOption& TOxlCmdLineParser::OptionToRegister(const std::string& Name, TClpNameKind NewKind, bool& IsNew) {
  // The lookup finds short names first, then long ones.
  const int32_t index = FAllowDuplicateOptions ? -1 : FindOptionIndex(Name);
  IsNew = index == -1;
  if (!IsNew) return FOptions[index];
  FOptions.emplace_back();
  InitOption(FOptions.back());
  FOptions.back().NameKind = NewKind;
  return FOptions.back();
}

void TOxlCmdLineParser::RegisterShortOption(const std::string& ShortName, TClpValueType ValueType,
                                            bool UserFlag, bool Hidden, const std::string& Description,
                                            const std::string& ArgName, const std::string& Group,
                                            bool AllowMultiple) {
  bool isNew;
  TClpOption& o = OptionToRegister(ShortName, nkShort, isNew);
  o.ShortName = ShortName;
  WriteRegistration(o, ValueType, UserFlag, Hidden, Description, ArgName, Group, AllowMultiple);
  // The lookup may have hit a long name. If "v" exists as a long option, registering short "v"
  // fills ShortName as well and the kind goes from nkLong to nkShortAndLong.
  if (!isNew && o.NameKind != nkShortAndLong) o.NameKind = o.NameKind == nkLong ? nkShortAndLong : nkShort;
}

void TOxlCmdLineParser::RegisterLongOption(const std::string& LongName, TClpValueType ValueType,
                                           bool UserFlag, bool Hidden, const std::string& Description,
                                           const std::string& ArgName, const std::string& Group,
                                           bool AllowMultiple) {
  bool isNew;
  TClpOption& o = OptionToRegister(LongName, nkLong, isNew);
  o.LongName = LongName;
  WriteRegistration(o, ValueType, UserFlag, Hidden, Description, ArgName, Group, AllowMultiple);
  if (!isNew && o.NameKind != nkShortAndLong) o.NameKind = o.NameKind == nkShort ? nkShortAndLong : nkLong;
}

void TOxlCmdLineParser::RegisterCommand(const std::string& ShortName, const std::string& LongName,
                                        const std::string& Description) {
  TClpCommand c;
  c.ShortName = ShortName;
  c.LongName = LongName;
  c.Description = Description;
  // No lookup is made, so equal names can coexist and FindCommandIndex returns the earliest.
  FCommands.push_back(c);
}

void TOxlCmdLineParser::RegisterStickedParam(int32_t Position, const std::string& ArgName,
                                             const std::string& Description) {
  TClpStickedParam s;
  s.Position = Position;
  s.ArgName = ArgName;
  s.Description = Description;
  FStickedParams.push_back(s);
}
