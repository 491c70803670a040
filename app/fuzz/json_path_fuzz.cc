// libFuzzer target for the JSON report's path members.
//
// The input is a path of any bytes. Its members are read back with a strict
// JSON string reader of this file's own: they must be exactly "path" with a
// valid JSON string, then "path_hex" only when the path is not valid UTF-8;
// the string must decode to the path itself when the path is valid UTF-8
// and to valid UTF-8 always; where names are bytes, "path_hex" must give
// back every byte of the path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/report/report.h"
#include "platform/conventions.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The length of the well-formed UTF-8 sequence at `at` (surrogates and
// overlong forms refused), or 0.
size_t Utf8SequenceAt(std::string_view s, size_t at) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(at);
  if (lead < 0x80) return 1;
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    lo = lead == 0xE0 ? 0xA0 : 0x80;
    hi = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    lo = lead == 0xF0 ? 0x90 : 0x80;
    hi = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (at + len > s.size()) return 0;
  if (b(at + 1) < lo || b(at + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if (b(at + k) < 0x80 || b(at + k) > 0xBF) return 0;
  }
  return len;
}

bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t len = Utf8SequenceAt(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
  } else {
    if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    }
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (c & 0x3F));
}

std::optional<uint32_t> Hex4(std::string_view s, size_t at) {
  if (at + 4 > s.size()) return std::nullopt;
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) {
    const char c = s[at + k];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

// The escape after the backslash at `at` of `s`, decoded onto `out`; moves
// `at` past it. False when it is not a valid JSON escape (a surrogate must
// come as a pair).
bool ReadEscape(std::string_view s, size_t& at, std::string& out) {
  if (at + 1 >= s.size()) return false;
  const char e = s[at + 1];
  static constexpr std::string_view kSimple = "\"\\/bfnrt";
  static constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
  if (const size_t k = kSimple.find(e); k != std::string_view::npos) {
    out += kMeant[k];
    at += 2;
    return true;
  }
  if (e != 'u') return false;
  std::optional<uint32_t> c = Hex4(s, at + 2);
  if (!c || (*c >= 0xDC00 && *c <= 0xDFFF)) return false;
  at += 6;
  if (*c >= 0xD800 && *c <= 0xDBFF) {
    if (at + 1 >= s.size() || s[at] != '\\' || s[at + 1] != 'u') return false;
    const std::optional<uint32_t> low = Hex4(s, at + 2);
    if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
    c = 0x10000 + ((*c - 0xD800) << 10) + (*low - 0xDC00);
    at += 6;
  }
  AppendUtf8(out, *c);
  return true;
}

// Reads the JSON string that starts at `at` (its opening quote) into
// `out`; moves `at` past its closing quote. Nothing when it is not valid.
std::optional<std::string> ReadJsonString(std::string_view s, size_t& at) {
  if (at >= s.size() || s[at] != '"') return std::nullopt;
  ++at;
  std::string out;
  while (at < s.size()) {
    const auto c = static_cast<unsigned char>(s[at]);
    if (c == '"') {
      ++at;
      return out;
    }
    if (c < 0x20) return std::nullopt;
    if (c == '\\') {
      if (!ReadEscape(s, at, out)) return std::nullopt;
      continue;
    }
    const size_t len = Utf8SequenceAt(s, at);
    if (len == 0) return std::nullopt;
    out.append(s.substr(at, len));
    at += len;
  }
  return std::nullopt;
}

// `hex` read as bytes, two lower-case digits each; nothing when it is not.
std::optional<std::string> HexBytes(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = hex[i + k];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
    }
    out += static_cast<char>(v);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const std::string members = JsonPathMembers(path);
  const std::string_view text = members;

  constexpr std::string_view kPath = "\"path\": ";
  Check(text.substr(0, kPath.size()) == kPath);
  size_t at = kPath.size();
  const std::optional<std::string> shown = ReadJsonString(text, at);
  Check(shown.has_value());
  Check(IsUtf8(*shown));

  const bool valid = IsUtf8(path);
  if (valid) {
    Check(*shown == path);
    Check(at == text.size());
    return 0;
  }
  // Each ill-formed piece stands as U+FFFD.
  Check(shown->find("\xEF\xBF\xBD") != std::string::npos);
  constexpr std::string_view kHex = ", \"path_hex\": ";
  Check(text.substr(at, kHex.size()) == kHex);
  at += kHex.size();
  const std::optional<std::string> hex = ReadJsonString(text, at);
  Check(hex.has_value() && at == text.size());
  if (!platform::kNamesAreUtf16) {
    const std::optional<std::string> bytes = HexBytes(*hex);
    Check(bytes.has_value() && *bytes == path);
  }
  return 0;
}
