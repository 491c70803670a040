/*
 * Compares masks and names as folded 32-bit units instead of bytes. The constructor decodes the
 * mask once, and matching decodes the name step by step through the same function, so both sides
 * treat case and malformed bytes alike.
 */
#include "platform/name_mask.h"

#include "platform/case_fold.h"
#include "platform/platform.h"

namespace platform {
namespace {

// Byte 0xFF becomes 0x1100FF, equal only to the same stray byte.
constexpr uint32_t kLoneByte = 0x110000;  // plus the byte: no code point
constexpr uint32_t kAnyRun = 0xFFFFFFFF;
constexpr uint32_t kAnyOne = 0xFFFFFFFE;

}  // namespace

uint32_t FoldedCharAt(std::string_view text, size_t i, size_t& length) {
  const auto b = static_cast<unsigned char>(text[i]);
  length = 1;
  if (b < 0x80) return (b >= 'A' && b <= 'Z') ? b + 32u : b;
  size_t n;
  uint32_t cp, min;
  if ((b & 0xE0) == 0xC0) {
    n = 2, cp = b & 0x1Fu, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, cp = b & 0x0Fu, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, cp = b & 0x07u, min = 0x10000;
  } else {
    return kLoneByte + b;
  }
  if (i + n > text.size()) return kLoneByte + b;
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return kLoneByte + b;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  // Rejects overlong forms: C0 AF decodes to 0x2F, below 0x80. `length` is still 1 here, so the
  // next call starts at the following byte.
  if (cp < min || cp > 0x10FFFF) return kLoneByte + b;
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
      // Retries from the latest star only. "*ab" on "aab" fails at the second "a", the star takes
      // the first, and "ab" then matches.
      mi = star + 1;
      FoldedCharAt(name, mark, len);
      mark += len;
      ni = mark;
    } else {
      return false;
    }
  }
  while (mi < units_.size() && units_[mi] == kAnyRun) ++mi;
  // Unused units mean failure, so an empty mask matches only an empty name.
  return mi == units_.size();
}

bool MatchesMask(std::string_view mask, std::string_view name) { return NameMask(mask).Matches(name); }

}  // namespace platform
