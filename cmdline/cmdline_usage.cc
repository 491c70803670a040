// The options table of a help screen and the wrapping of its descriptions.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

#include "cmdline/cmdline_parser.h"
#include "fileutils/text_utils.h"

namespace {

// Builds the options table of a help screen and wraps its long entries. FormatOptionsUsage
// measures the visible options with ShortForm and LongForm, turns the widths into column positions
// and then builds the entries in a second pass. The two column layouts hand their entries to
// WrapLongLine, which asks LastBreakPos where to cut. Widths and positions count bytes, not
// characters. Sums are made in int64_t and narrowed here, so extreme caller values saturate
// instead of overflowing.
int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

std::string PlaceholderName(const TClpOption& o) {
  return o.ArgName.empty() ? std::string(ClpDefaultArgName) : o.ArgName;
}

// "-" and the short name; the value placeholder only when asked for.
std::string ShortForm(const TClpOption& o, bool WithPlaceholder) {
  if (o.ShortName.empty()) return {};
  std::string form = "-";
  form += o.ShortName;
  if (WithPlaceholder && o.ValueType == vtRequired) form.append(" ").append(PlaceholderName(o));
  if (WithPlaceholder && o.ValueType == vtOptional) form.append(" [").append(PlaceholderName(o)).append("]");
  return form;
}

// "--", the long name and its value placeholder.
std::string LongForm(const TClpOption& o) {
  if (o.LongName.empty()) return {};
  std::string form(ClpLongOptionPrefix);
  form += o.LongName;
  if (o.ValueType == vtRequired) form.append(1, ClpValueSeparator).append(PlaceholderName(o));
  // The separator goes inside the brackets, as in "--out[=FILE]".
  if (o.ValueType == vtOptional)
    form.append("[").append(1, ClpValueSeparator).append(PlaceholderName(o)).append("]");
  return form;
}

bool HasBothNames(const TClpOption& o) { return !o.ShortName.empty() && !o.LongName.empty(); }

// The names of `o` in three columns: the short form (and `Separator`)
// ending at column ShortEnd, the long form from LongColumn, filled to
// DescColumn.
std::string ThreeColumnNames(const TClpOption& o, const std::string& Prefix, const std::string& Separator,
                             int32_t ShortEnd, int32_t LongColumn, int32_t DescColumn) {
  std::string names = Prefix;
  if (!o.ShortName.empty()) names = PadRight(names + ShortForm(o, o.LongName.empty()) + Separator, ShortEnd);
  if (!o.LongName.empty()) {
    if (!o.ShortName.empty())
      names = PadRight(names, LongColumn) + LongForm(o);
    else
      names = std::string(static_cast<size_t>(LongColumn), ' ') + LongForm(o);
  }
  return PadRight(names, DescColumn);
}

}  // namespace

// The result is 1-based, so it is also the number of bytes to take to keep the break character on
// the upper line: "a,b-c" gives 4 for a limit of 5 and 2 for a limit of 3.
int32_t LastBreakPos(const std::string& Text, int32_t Limit) {
  // A Limit beyond the text gives -1 even if the text has breaks; WrapLongLine then takes the
  // whole rest.
  if (Text.empty() || Limit < 1 || static_cast<size_t>(Limit) > Text.size()) return -1;
  for (int32_t pos = Limit; pos >= 1; --pos)
    if (UsageBreakChars.find(Text[pos - 1]) != std::string_view::npos) return pos;
  return -1;
}

std::string WrapLongLine(const std::string& Line, int32_t MaxLength, int32_t Indent, bool IndentFirstLine,
                         char IndentChar, std::string_view LineBreak) {
  // A MaxLength of 0 means "do not wrap"; a negative one is treated alike.
  if (static_cast<int64_t>(Line.size()) <= Indent || MaxLength <= 0) return Line;

  std::string rest = Line;
  std::vector<std::string> lines;
  // Takes the first n bytes off `rest` (all of it when n exceeds its length).
  auto take = [&rest](int32_t n) {
    std::string head = rest.substr(0, static_cast<size_t>(n));
    rest.erase(0, head.size());
    return head;
  };

  // The first line has the full MaxLength, and its trailing blanks stay, unlike those of the later
  // pieces.
  if (!IndentFirstLine) {
    int32_t n = LastBreakPos(rest, MaxLength);
    if (n < 0) n = MaxLength;
    lines.push_back(take(n));
  }
  // A negative Indent must become 0 here, since the cast to size_t would make it huge.
  const std::string indentation(static_cast<size_t>(std::max<int32_t>(Indent, 0)), IndentChar);
  const int32_t pieceLimit = ClampToInt32(static_cast<int64_t>(MaxLength) - Indent);
  while (!rest.empty()) {
    int32_t n = LastBreakPos(rest, pieceLimit);
    // MaxLength is at least 1 here, so each round shortens `rest` and the loop ends. A piece cut
    // this way may take MaxLength bytes besides its indentation: 2 + 10 for a run of x with
    // MaxLength 10 and Indent 2.
    if (n < 0) n = MaxLength;
    lines.push_back(indentation + Trim(take(n)));
  }

  std::string result;
  for (const std::string& line : lines) {
    result += line;
    result += LineBreak;
  }
  // Removes the last LineBreak if it consists of blanks, as CR and LF do; "<br>" would stay.
  return TrimRight(result);
}

std::string TOxlCmdLineParser::FormatOptionsUsage(const std::string& Prefix, const std::string& GroupFilter,
                                                  int32_t MaxLineLength, const std::string& Gap,
                                                  int32_t MaxNamesWidth) const {
  if (FOptions.empty()) return {};
  if (MaxNamesWidth >= MaxLineLength) {
    MaxLineLength = 90;
    MaxNamesWidth = 30;
  }

  int32_t longCount = 0;
  int32_t shortCount = 0;
  for (const TClpOption& o : FOptions) {
    if (!o.LongName.empty()) ++longCount;
    if (!o.ShortName.empty()) ++shortCount;
  }
  auto visible = [&](const TClpOption& o) {
    return !o.Hidden && (GroupFilter.empty() || o.Group == GroupFilter);
  };

  // Measuring pass. A short-only option's placeholder is measured only when
  // no option has a long name; otherwise it may run into the long column.
  int64_t maxShort = 0, maxLong = 0, maxNames = 0;
  for (const TClpOption& o : FOptions) {
    if (!visible(o)) continue;
    const auto s = static_cast<int64_t>(ShortForm(o, o.LongName.empty() && longCount == 0).size());
    const auto l = static_cast<int64_t>(LongForm(o).size());
    maxShort = std::max(maxShort, s);
    maxLong = std::max(maxLong, l);
    maxNames = std::max(maxNames, s + l + (HasBothNames(o) ? 2 : 0));
  }

  const int64_t prefixLen = static_cast<int64_t>(Prefix.size());
  const int64_t gapLen = static_cast<int64_t>(Gap.size());
  // Two columns: the names area.
  const int32_t namesWidth = ClampToInt32(std::min<int64_t>(prefixLen + maxNames, MaxNamesWidth));
  // Three columns: where the short forms end, the long forms start and the
  // descriptions start (0-based columns).
  const int32_t shortEnd = ClampToInt32(prefixLen + maxShort);
  const int32_t longColumn = ClampToInt32(prefixLen + maxShort + (shortCount > 0 ? 2 : 0));
  const int32_t descColumn = ClampToInt32(
      std::min<int64_t>(prefixLen + maxShort + maxLong + (longCount > 0 ? 2 : 0), MaxNamesWidth));

  std::string result;
  for (const TClpOption& o : FOptions) {
    if (!visible(o)) continue;
    const std::string shortForm = ShortForm(o, o.LongName.empty());
    const std::string longForm = LongForm(o);
    const std::string separator = HasBothNames(o) ? ", " : "";
    std::string entry;
    switch (FUsageFormat) {
      case ufNoColumns:
        entry = Prefix + shortForm + separator + longForm + Gap + o.Description;
        break;
      case ufTwoColumns:
        entry = PadRight(Prefix + shortForm + separator + longForm, namesWidth) + Gap + o.Description;
        entry =
            WrapLongLine(entry, MaxLineLength, ClampToInt32(namesWidth + gapLen), false, ' ', ClpLineBreak);
        break;
      case ufThreeColumns:
        entry =
            ThreeColumnNames(o, Prefix, separator, shortEnd, longColumn, descColumn) + Gap + o.Description;
        entry =
            WrapLongLine(entry, MaxLineLength, ClampToInt32(descColumn + gapLen), false, ' ', ClpLineBreak);
        break;
      default:
        break;
    }
    result += entry;
    result += ClpLineBreak;
  }
  return TrimRight(result);
}
