// libFuzzer target for the command-line parser.
//
// Input layout: four control bytes, then texts separated by NUL bytes. The
// first text is a raw command line; the others form the argument list (after
// a program name) and also supply the names of extra registrations, so that
// arguments and registered names meet often.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmdline/cmdline_parser.h"
#include "cmdline/cmdline_test_support.h"

namespace {

// std::abort still acts in builds with NDEBUG, where assert would vanish, and libFuzzer reports
// the abort as a crash.
void Check(bool Condition) {
  if (!Condition) std::abort();
}

// Without the cast, bytes from 0x80 up would be negative where char is signed and would pass as
// blanks.
bool EndsWithBlank(const std::string& s) { return !s.empty() && static_cast<unsigned char>(s.back()) <= 32; }

// The result holds at least one text, which texts[0] and the modulo by texts.size() below rely on.
// "a", NUL, NUL, "b" gives "a", "" and "b"; no bytes at all give one empty text.
std::vector<std::string> SplitOnNul(const uint8_t* Data, size_t Size) {
  std::vector<std::string> texts(1);
  for (size_t i = 0; i < Size; ++i) {
    if (Data[i] == 0)
      texts.emplace_back();
    else
      texts.back() += static_cast<char>(Data[i]);
  }
  return texts;
}

void FuzzSplit(const std::string& Text) {
  // The entry put in first shows that splitting appends and leaves earlier words alone; the new
  // words therefore start at index 1.
  TArgv words{"kept"};
  SplitCommandLine(Text, words);
  Check(words.front() == "kept");
  size_t bytes = 0;
  for (size_t i = 1; i < words.size(); ++i) {
    Check(!words[i].empty());
    bytes += words[i].size();
  }
  // Splitting may drop characters such as blanks between words, but must not add or repeat any.
  Check(bytes <= Text.size());
}

void FuzzWrap(const std::string& Text, uint8_t a, uint8_t b) {
  // The length is 1 to 64 and the indent -8 to 71, so negative indents and indents wider than the
  // line both occur: a = 0 and b = 79 give length 1 with indent 71.
  const int32_t maxLength = 1 + a % 64;
  const int32_t indent = static_cast<int32_t>(b % 80) - 8;
  for (bool indentFirst : {false, true}) {
    const std::string out = WrapLongLine(Text, maxLength, indent, indentFirst, ' ', ClpLineBreak);
    // A text returned unchanged may end in a blank of its own, so the check applies to changed
    // output.
    if (out != Text) Check(!EndsWithBlank(out));
  }
  // A maximum length of 0 turns wrapping off.
  Check(WrapLongLine(Text, 0, indent, false, ' ', ClpLineBreak) == Text);
  const int32_t pos = LastBreakPos(Text, maxLength);
  Check(pos == -1 || (pos >= 1 && pos <= maxLength));
  const std::string trimmed = TrimQuotes(Text, '"');
  // Quotes go as a pair or not at all, so a text of one quote character must come back whole.
  Check(trimmed.size() == Text.size() || trimmed.size() + 2 == Text.size());
}

void CheckResults(const TOxlCmdLineParser& p) {
  const int32_t params = static_cast<int32_t>(p.Params().size());
  Check(p.ArgCount() == static_cast<int32_t>(p.Argv().size()));
  // There may be fewer parameters than arguments: a parameter has non-empty text, while an
  // argument may be empty. ArgIndex links the two lists.
  Check(params <= p.ArgCount());
  for (const TClpParam& param : p.Params()) {
    Check(!param.Arg.empty());
    Check(param.ArgIndex >= 0 && param.ArgIndex < p.ArgCount());
    Check(p.Argv()[param.ArgIndex] == param.Arg);
  }
  // Errors and unknown parameters refer to positions in Params(), not in Argv().
  for (const TClpError& e : p.Errors()) Check(e.ParamIndex >= 0 && e.ParamIndex < params);
  for (const TClpUnknownParam& u : p.UnknownParams())
    Check(u.ParamIndex >= 0 && u.ParamIndex < params && p.Params()[u.ParamIndex].Arg == u.Arg);
  // Positional arguments come in command-line order and are either plain
  // arguments nothing took or arguments after the end-of-options marker.
  int32_t marker = params;
  // The loop ends at the first marker. Without one, marker stays equal to params and each
  // positional index counts as standing before it.
  for (int32_t i = 0; i < params && marker == params; ++i)
    if (p.Params()[i].ParamType == ptEndOfOptions) marker = i;
  int32_t last = -1;
  for (int32_t i : p.PositionalParams()) {
    // Starting from -1, the strict comparison accepts index 0 and rejects both duplicates and a
    // wrong order.
    Check(i > last && i < params && i != marker);
    const TClpParam& param = p.Params()[i];
    if (i < marker) Check(!param.Parsed && (param.ParamType == ptValue || param.ParamType == ptQuoted));
    last = i;
  }
  // An option that collects its values has one for each occurrence.
  for (const TClpOption& o : p.Options())
    if (o.AllowMultiple) Check(o.Exists == !o.Values.empty());
}

void Query(const TOxlCmdLineParser& p, const std::string& Name) {
  const bool any = p.OptionExists(Name);
  Check(any == (p.ShortOptionExists(Name) || p.LongOptionExists(Name)));
  const std::string value = p.GetOptionValue(Name, "dflt");
  const int32_t k = p.FindOptionIndex(Name);
  // Checked in one direction: a name without an option must give the default, but an option that
  // is found may give it too.
  if (k == -1) Check(value == "dflt");
  // The test for -1 must come first, since k indexes Options(). An option that does not collect
  // values must return an empty list.
  const size_t collected = k != -1 && p.Options()[k].AllowMultiple ? p.Options()[k].Values.size() : 0;
  Check(p.GetOptionValues(Name).size() == collected);
}

void FormatAll(TOxlCmdLineParser& p, const std::string& Prefix, const std::string& Group,
               int32_t MaxLineLength, const std::string& Gap, int32_t MaxNamesWidth) {
  for (TClpUsageFormat f : {ufNoColumns, ufTwoColumns, ufThreeColumns, static_cast<TClpUsageFormat>(3)}) {
    p.SetUsageFormat(f);
    const std::string table = p.FormatOptionsUsage(Prefix, Group, MaxLineLength, Gap, MaxNamesWidth);
    Check(!EndsWithBlank(table));
    // A second call with the same arguments must give the same table, so formatting may not leave
    // behind state that changes its result.
    Check(table == p.FormatOptionsUsage(Prefix, Group, MaxLineLength, Gap, MaxNamesWidth));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4) return 0;
  const uint8_t flags = Data[0];
  // The ranges are 1 to 160 for the line length, -16 to 239 for the names' width and 0 to 15 for
  // the registrations.
  const int32_t maxLineLength = 1 + Data[1] % 160;
  const int32_t maxNamesWidth = static_cast<int32_t>(Data[2]) - 16;
  const uint8_t registrations = Data[3] % 16;
  const std::vector<std::string> texts = SplitOnNul(Data + 4, Size - 4);
  // The modulo makes each index valid: with three texts, text(4) is texts[1]. The returned
  // reference points into texts, which lives until the function returns.
  auto text = [&](size_t i) -> const std::string& { return texts[i % texts.size()]; };

  FuzzSplit(texts[0]);
  FuzzWrap(text(1), Data[1], Data[2]);

  TClpProcessArgs source;
  source.CommandLine = texts[0];
  source.ArgList.push_back("fuzz");
  // With a single text the range is empty and the list holds just the program name.
  source.ArgList.insert(source.ArgList.end(), texts.begin() + 1, texts.end());
  TOxlCmdLineParser p(source);
  if (flags & 1) p.SetArgSource(asArgList);
  p.SetIgnoreCase(flags & 2);
  // The position is 1 to 3; flags = 4 gives 2.
  if (flags & 4) p.SetCommandPosition(1 + flags % 3);
  if (flags & 8) p.SetEndOfOptionsMarker(text(2));

  // The tool's options are registered before the duplicate setting is taken from the input, so
  // that setting is in place just for the registrations in the loop.
  cmdline_test::RegisterToolOptions(p);
  p.SetAllowDuplicateOptions(flags & 16);
  for (uint8_t k = 0; k < registrations; ++k) {
    const std::string& a = text(2 * k + 1);
    const std::string& b = text(2 * k + 2);
    const TClpValueType type = static_cast<TClpValueType>(k % 3);
    // The flags shift which kind comes first: with flags = 3, k = 0 registers a command and k = 2
    // a full option. Five registrations in a row cover all five kinds.
    switch ((k + flags) % 5) {
      case 0:
        p.RegisterOption(a, b, type, k & 1, k & 2, b + a, a, k & 4 ? "main" : b, k & 8);
        break;
      case 1:
        p.RegisterShortOption(a, type, false, k & 2, b, "", "main", k & 8);
        break;
      case 2:
        p.RegisterLongOption(b, type, false, false, a, b, "");
        break;
      case 3:
        p.RegisterCommand(a, b);
        break;
      case 4:
        p.RegisterStickedParam(1 + k % 4, a);
        break;
    }
  }

  for (const std::string& arg : p.Argv())
    if (!arg.empty()) p.ClassifyArg(arg);

  // Bit 32 wins over bit 64; with neither set the group is empty.
  const std::string group = flags & 32 ? std::string("main") : flags & 64 ? text(3) : "";
  // Formatting runs before Parse, so it works on registrations alone. Prefix and gap are cut to 8
  // bytes.
  FormatAll(p, text(4).substr(0, 8), group, maxLineLength, text(5).substr(0, 8), maxNamesWidth);

  p.Parse();
  CheckResults(p);
  Check(p.UnparsedArgs().size() <= p.Params().size());
  // Once parsed, everything after the marker is positional (a second parse
  // adds to UnparsedArgs, so only here).
  Check(p.PositionalParams().size() >= p.UnparsedArgs().size());
  if (flags & 128) {
    // The copy starts with the results of the first parse and is parsed over them, while p keeps
    // the results of a single parse for the queries below.
    TOxlCmdLineParser copy = p;
    copy.Parse();
    CheckResults(copy);
  }
  for (const char* name : {"r", "recurse", "h", "help", "?", "version", "home", ""}) Query(p, name);
  // These texts also supplied the registered names, so the queries can hit registered options as
  // well as unknown names.
  for (const std::string& t : texts) Query(p, t);
  return 0;
}
