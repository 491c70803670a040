// UTF-8 encoding and decoding: the one reading of UTF-8 (and WTF-8) that
// every part of the program shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Appends code point `c` (up to U+10FFFF) in 1 to 4 bytes. A lone surrogate
// code point gets its 3-byte form, which is how WTF-8 carries it.
inline void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes the UTF-8 sequence at s[i] (i below s.size()) into `cp`; returns
// its length, or 0 when the bytes there are not well-formed UTF-8 (a byte
// that starts no sequence, an overlong form, a sequence cut short or past
// U+10FFFF). Then `bad` is the length of the longest start of a sequence
// there (at least 1): the piece that one U+FFFD stands for. With
// `surrogates`, the 3-byte form of a lone surrogate counts as well-formed, as
// WTF-8 carries names from Windows.
inline size_t DecodeUtf8(std::string_view s, size_t i, uint32_t& cp, bool surrogates, size_t& bad) {
  const auto byte = [&](size_t k) -> uint32_t { return static_cast<unsigned char>(s[i + k]); };
  const uint32_t lead = byte(0);
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  if (lead < 0xC2 || lead > 0xF4) {
    bad = 1;
    return 0;
  }
  size_t n;
  uint32_t lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (lead < 0xE0) {
    n = 2, cp = lead & 0x1Fu;
  } else if (lead < 0xF0) {
    n = 3, cp = lead & 0x0Fu;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED && !surrogates) hi = 0x9F;
  } else {
    n = 4, cp = lead & 0x07u;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  }
  const size_t have = n < s.size() - i ? n : s.size() - i;
  for (size_t k = 1; k < have; ++k) {
    const uint32_t c = byte(k);
    if (c < lo || c > hi) {
      bad = k;
      return 0;
    }
    lo = 0x80, hi = 0xBF;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  if (have < n) {
    bad = have;
    return 0;
  }
  return n;
}

// The same where only validity matters: 0 for what is not well-formed.
inline size_t DecodeUtf8(std::string_view s, size_t i, uint32_t& cp, bool surrogates = false) {
  size_t bad = 0;
  return DecodeUtf8(s, i, cp, surrogates, bad);
}

}  // namespace platform
