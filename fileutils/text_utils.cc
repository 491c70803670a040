#include "fileutils/text_utils.h"

#include <algorithm>
#include <cstdint>

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string QuoteStr(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

std::string IntToText(int32_t value) { return std::to_string(value); }

std::string PadRight(std::string_view text, int32_t width, char fill) {
  std::string out(text);
  if (width > 0 && out.size() < static_cast<size_t>(width)) out.append(width - out.size(), fill);
  return out;
}

std::string TrimLeft(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && IsBlank(text[b])) ++b;
  return std::string(text.substr(b));
}

std::string TrimRight(std::string_view text) {
  size_t e = text.size();
  while (e > 0 && IsBlank(text[e - 1])) --e;
  return std::string(text.substr(0, e));
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

namespace {

// The length of the valid UTF-8 sequence at `i` (a surrogate's 3-byte form
// included, as names from Windows may carry one), or 0.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n;
  uint32_t cp, min;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) {
    n = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp < min || cp > 0x10FFFF ? 0 : n;
}

void AppendHex(std::string& out, unsigned char b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[b >> 4];
  out += kDigits[b & 15];
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      if (b == '\t')
        out += "\\t";
      else if (b == '\n')
        out += "\\n";
      else if (b == '\r')
        out += "\\r";
      else
        AppendHex(out, b);
      ++i;
      continue;
    }
    const size_t n = Utf8Length(text, i);
    if (n == 0) {
      // A byte outside any valid sequence.
      if (b >= 0x80 && b <= 0x9F)
        AppendHex(out, b);
      else
        out += text[i];
      ++i;
    } else if (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      AppendHex(out, b);
      AppendHex(out, static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string QuotePath(std::string_view path) {
  // Most names hold nothing to escape: no copy for them.
  const bool plain = std::none_of(path.begin(), path.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F);
  });
  if (plain) return QuoteStr(path);
  return QuoteStr(EscapeControls(path));
}
