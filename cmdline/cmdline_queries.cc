// What the parse found: option states and values.
#include "cmdline/cmdline_parser.h"

// Answers what a parse left behind by finding an option's record and reading its fields; nothing
// here changes the parser. Values are stored with their quotes, so both value getters pass them
// through TrimQuotes, which removes one enclosing pair and needs two bytes, or a lone quote would
// count as both ends.
std::string TrimQuotes(const std::string& S, char Q) {
  if (S.size() >= 2 && S.front() == Q && S.back() == Q) return S.substr(1, S.size() - 2);
  return S;
}

bool TOxlCmdLineParser::ShortOptionExists(const std::string& Name) const {
  const int32_t k = FindShortOptionIndex(Name);
  return k != -1 && FOptions[k].Exists;
}

bool TOxlCmdLineParser::LongOptionExists(const std::string& Name) const {
  const int32_t k = FindLongOptionIndex(Name);
  return k != -1 && FOptions[k].Exists;
}

bool TOxlCmdLineParser::OptionExists(const std::string& Name) const {
  return ShortOptionExists(Name) || LongOptionExists(Name);
}

std::string TOxlCmdLineParser::GetOptionValue(const std::string& Name, const std::string& Default) const {
  const int32_t k = FindOptionIndex(Name);
  if (k == -1) return Default;
  // Default stands in for an unregistered name. A registered option that never got a value returns
  // empty text.
  return TrimQuotes(FOptions[k].Value, '"');
}

std::vector<std::string> TOxlCmdLineParser::GetOptionValues(const std::string& Name) const {
  std::vector<std::string> values;
  const int32_t k = FindOptionIndex(Name);
  if (k == -1 || !FOptions[k].AllowMultiple) return values;
  for (const std::string& v : FOptions[k].Values) values.push_back(TrimQuotes(v, '"'));
  return values;
}

std::vector<int32_t> TOxlCmdLineParser::PositionalParams() const {
  std::vector<int32_t> positional;
  bool afterMarker = false;
  for (int32_t i = 0; i < static_cast<int32_t>(FParams.size()); ++i) {
    const TClpParam& p = FParams[i];
    // The first marker is left out, a later one is positional: a, --, -r, -- gives a, -r, --.
    if (!afterMarker && p.ParamType == ptEndOfOptions)
      afterMarker = true;
    else if (afterMarker || ((p.ParamType == ptValue || p.ParamType == ptQuoted) && !p.Parsed))
      positional.push_back(i);
  }
  return positional;
}
