/*
 * Prepares text for output by quoting, padding, trimming and escaping it, each time as a new
 * string. QuotePath looks for bytes that might need escaping and calls EscapeControls only when
 * there are some. EscapeControls moves on by whole UTF-8 sequences, so the later bytes of a valid
 * character are not mistaken for control codes.
 */
#include "fileutils/text_utils.h"

#include <algorithm>
#include <cstdint>

#include "platform/utf8.h"

namespace {

// Where char is signed, bytes from 0x80 up would be negative without the cast and would count as
// blank, which would trim UTF-8 letters.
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
  // The width counts bytes: "ab" padded to 5 gets three fill characters, and longer text is kept
  // whole. The test for a positive width comes first because a negative one would turn into a huge
  // size_t.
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
  uint32_t cp;
  return platform::DecodeUtf8(s, i, cp, true);
}

void AppendHex(std::string& out, unsigned char b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  // The high four bits give the first digit and the low four the second: 0x1B becomes \x1B.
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
      // Moves on by one byte only, so a valid sequence right after a stray byte is still
      // recognized.
      ++i;
    } else if (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // The control characters U+0080 to U+009F are encoded as C2 80 to C2 9F. Both bytes are
      // written out, so U+0085 becomes \xC2\x85.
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
    // Bytes from 0x80 to 0x9F also occur inside ordinary characters, such as C3 80 for U+00C0.
    // Such a path takes the longer way and comes back unescaped.
    return b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F);
  });
  if (plain) return QuoteStr(path);
  return QuoteStr(EscapeControls(path));
}
