#include <memory>
#include <string>

#include "app/app_params.h"
#include "app/report.h"
#include "fileutils/text_utils.h"
#include "platform/conventions.h"

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 with `bad` set
// to the length of its longest ill-formed start (at least 1), so that each
// ill-formed piece becomes one U+FFFD. With `surrogates`, the 3-byte forms of
// U+D800 to U+DFFF count as well-formed (WTF-8).
size_t SequenceAt(std::string_view s, size_t at, bool surrogates, size_t& bad) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(at);
  if (lead < 0x80) return 1;
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED && !surrogates) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    const bool in_range = at + k < s.size() && (k == 1 ? b(at + k) >= lo && b(at + k) <= hi
                                                       : b(at + k) >= 0x80 && b(at + k) <= 0xBF);
    if (!in_range) {
      bad = k;
      return 0;
    }
  }
  return len;
}

// The code point of the well-formed sequence of `len` bytes at `at`.
uint32_t CodePointAt(std::string_view s, size_t at, size_t len) {
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])); };
  if (len == 1) return b(0);
  uint32_t c = b(0) & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) c = (c << 6) | (b(k) & 0x3F);
  return c;
}

// `text` as a JSON string; each ill-formed UTF-8 piece (an unpaired surrogate
// included) becomes U+FFFD. Sets `exact` false when that happened.
std::string JsonString(std::string_view text, bool& exact) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  exact = true;
  for (size_t i = 0; i < text.size();) {
    size_t bad = 0;
    const size_t len = SequenceAt(text, i, false, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      exact = false;
      i += bad;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (len > 1) {
      out.append(text, i, len);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
    i += len;
  }
  return out + "\"";
}

std::string JsonString(std::string_view text) {
  bool exact = true;
  return JsonString(text, exact);
}

// The exact name in hex: where names are UTF-16, its code units (read from
// WTF-8), four digits each; elsewhere its bytes, two digits each.
std::string ExactHex(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  const auto unit = [&](uint32_t u) {
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 15];
  };
  if (!platform::kNamesAreUtf16) {
    for (const char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    return out;
  }
  for (size_t i = 0; i < text.size();) {
    size_t bad = 0;
    const size_t len = SequenceAt(text, i, true, bad);
    if (len == 0) {
      // Texts from a UTF-16 OS are always WTF-8; anything else has no unit.
      unit(0xFFFD);
      i += bad;
      continue;
    }
    const uint32_t c = CodePointAt(text, i, len);
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
    i += len;
  }
  return out;
}

class JsonReport : public Report {
 public:
  JsonReport(bool quiet, bool files) : quiet_(quiet), files_(files) {}

  bool ShowsAttemptStart() const override { return false; }
  void AttemptStarted(const std::string&) override {}

  void AttemptEnded(const std::string& path, bool link, bool removed, const std::string& reason) override {
    if (quiet_ && removed) return;
    std::string line = Opening(path);
    line += removed ? "\"removed\"" : "\"failed\"";
    if (!removed && !reason.empty()) line += ", \"reason\": " + JsonString(reason);
    WriteLine(line + Closing(link));
  }

  void FileEnded(const std::string& path, bool removed, const std::string& reason) override {
    if (quiet_ && removed) return;
    std::string line = Opening(path);
    line += removed ? "\"removed\"" : "\"failed\"";
    if (!removed && !reason.empty()) line += ", \"reason\": " + JsonString(reason);
    WriteLine(line + kFileClosing);
  }

  void WouldRemoveFile(const std::string& path) override {
    if (!quiet_) WriteLine(Opening(path) + "\"would-remove\"" + kFileClosing);
  }

  void WouldRemove(const std::string& path, bool link, bool uncertain) override {
    if (quiet_) return;
    WriteLine(Opening(path) + "\"would-remove\"" + (uncertain ? ", \"uncertain\": true" : "") +
              Closing(link));
  }

  void Kept(const std::string& path, bool link, KeepReason reason) override {
    if (quiet_) return;
    WriteLine(Opening(path) + "\"kept\", \"reason\": " + JsonString(KeepReasonKey(reason)) +
              ", \"reason_text\": " + JsonString(KeepReasonText(reason)) + Closing(link));
  }

  void Summary(const RunCounts& counts, bool interrupted) override {
    WriteLine("{\"all\": " + IntToText(counts.All) + ", \"empty\": " + IntToText(counts.Empty) +
              ", \"removed\": " + IntToText(counts.Removed) +
              (files_ ? ", \"removed_files\": " + IntToText(counts.FilesRemoved) : std::string()) +
              ", \"errors\": " + IntToText(counts.Errors) +
              ", \"interrupted\": " + (interrupted ? "true}" : "false}"));
  }

 private:
  // An attempt's object up to its result, and from there on.
  static std::string Opening(const std::string& path) {
    std::string out = "{";
    out += JsonPathMembers(path);
    out += ", \"result\": ";
    return out;
  }
  static const char* Closing(bool link) { return link ? ", \"link\": true}" : "}"; }
  static constexpr char kFileClosing[] = ", \"kind\": \"file\"}";

  const bool quiet_;
  const bool files_;
};

}  // namespace

std::string JsonPathMembers(std::string_view path) {
  bool exact = true;
  std::string out = "\"path\": " + JsonString(path, exact);
  if (!exact) out += ", \"path_hex\": \"" + ExactHex(path) + "\"";
  return out;
}

std::unique_ptr<Report> MakeJsonReport(bool quiet, bool files) {
  return std::make_unique<JsonReport>(quiet, files);
}
