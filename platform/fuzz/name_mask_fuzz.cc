// libFuzzer target for the exclusion masks' matcher.
//
// Input: a mask, a NUL byte, a name (without a NUL: the name is the mask
// itself). The match is compared with a plain dynamic-programming matcher
// over the same folded characters, and with what must hold whatever the
// matcher's strategy: a mask without wildcards matches itself, "*" matches
// everything, ASCII case never changes the outcome, and a mask of only "?"
// matches exactly the names of as many characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/name_mask.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A character of a mask as the reference matcher sees it.
constexpr uint32_t kAnyRun = 0xFFFFFFFF;
constexpr uint32_t kAnyOne = 0xFFFFFFFE;

std::vector<uint32_t> Folded(std::string_view text, bool mask) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    const uint32_t c = platform::FoldedCharAt(text, i, length);
    Check(length >= 1 && i + length <= text.size());
    if (mask && text[i] == '*')
      out.push_back(kAnyRun);
    else if (mask && text[i] == '?')
      out.push_back(kAnyOne);
    else
      out.push_back(c);
    i += length;
  }
  return out;
}

// Whether `mask` matches all of `name`: row by row over the mask, each cell
// whether the mask so far matches the name's first j characters.
bool ReferenceMatch(const std::vector<uint32_t>& mask, const std::vector<uint32_t>& name) {
  std::vector<char> row(name.size() + 1, 0);
  row[0] = 1;
  for (const uint32_t m : mask) {
    std::vector<char> next(name.size() + 1, 0);
    if (m == kAnyRun) {
      next[0] = row[0];
      for (size_t j = 1; j <= name.size(); ++j) next[j] = static_cast<char>(row[j] || next[j - 1]);
    } else {
      for (size_t j = 1; j <= name.size(); ++j)
        next[j] = static_cast<char>(row[j - 1] && (m == kAnyOne || m == name[j - 1]));
    }
    row.swap(next);
  }
  return row[name.size()] != 0;
}

// `text` with the case of its ASCII letters swapped; bytes of a longer
// UTF-8 sequence are never ASCII, so the characters stay where they are.
std::string SwapAsciiCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view mask = input.substr(0, nul);
  const std::string_view name = nul == std::string_view::npos ? mask : input.substr(nul + 1);

  const platform::NameMask compiled(mask);
  const bool matches = compiled.Matches(name);
  const std::vector<uint32_t> folded_mask = Folded(mask, true);
  const std::vector<uint32_t> folded_name = Folded(name, false);
  Check(matches == ReferenceMatch(folded_mask, folded_name));

  Check(platform::NameMask(SwapAsciiCase(mask)).Matches(name) == matches);
  Check(compiled.Matches(SwapAsciiCase(name)) == matches);
  Check(platform::NameMask("*").Matches(name));
  if (mask.find_first_of("*?") == std::string_view::npos) Check(compiled.Matches(mask));
  const std::string any_ones(folded_name.size(), '?');
  Check(platform::NameMask(any_ones).Matches(name));
  Check(!platform::NameMask(any_ones + "?").Matches(name));
  return 0;
}
