/*
 * Turns a mask into folded 32-bit units once, then matches names against them greedily, going back
 * only to the latest star. The constructor and the matcher both read text through FoldedCharAt, so
 * both sides fold alike. A byte that does not decode becomes 0x110000 plus itself and equals only
 * the same byte.
 */
#include "platform/name_mask.h"

#include <cstdint>

#include "platform/case_fold.h"
#include "platform/utf8.h"

namespace platform {
namespace {

constexpr uint32_t kLoneByte = 0x110000;  // plus the byte: no code point
constexpr uint32_t kAnyRun = 0xFFFFFFFF;
constexpr uint32_t kAnyOne = 0xFFFFFFFE;

}  // namespace

uint32_t FoldedCharAt(std::string_view text, size_t i, size_t& length) {
  const auto b = static_cast<unsigned char>(text[i]);
  length = 1;
  if (b < 0x80) return (b >= 'A' && b <= 'Z') ? b + 32u : b;
  uint32_t cp;
  const size_t n = DecodeUtf8(text, i, cp, true);
  if (n == 0) return kLoneByte + b;
  length = n;
  return FoldCodePoint(cp);
}

NameMask::NameMask(std::string_view mask) {
  for (size_t i = 0, n = 0; i < mask.size(); i += n) {
    const uint32_t c = FoldedCharAt(mask, i, n);
    units_.push_back(c == '*' ? kAnyRun : c == '?' ? kAnyOne : c);
  }
}

bool NameMask::Matches(std::string_view name) const {
  // Mask positions count characters, name positions bytes; after a
  // mismatch the last "*" takes one more character of the name.
  size_t mi = 0, ni = 0, star = SIZE_MAX, mark = 0;
  while (ni < name.size()) {
    size_t len = 0;
    const uint32_t c = FoldedCharAt(name, ni, len);
    if (mi < units_.size() && units_[mi] == kAnyRun) {
      star = mi++;
      mark = ni;
    } else if (mi < units_.size() && (units_[mi] == kAnyOne || units_[mi] == c)) {
      ++mi;
      ni += len;
    } else if (star != SIZE_MAX) {
      // With "*.tmp" on "a.b.TMP", "b" fails against "t", so the star grows and the search for "."
      // restarts.
      mi = star + 1;
      // Called for the length alone: whole-character steps keep `ni` out of the middle of a
      // sequence.
      FoldedCharAt(name, mark, len);
      mark += len;
      ni = mark;
    } else {
      return false;
    }
  }
  while (mi < units_.size() && units_[mi] == kAnyRun) ++mi;
  return mi == units_.size();
}

}  // namespace platform
