#include <memory>
#include <string>

#include "app/cli/app_params.h"
#include "app/report/report.h"
#include "fileutils/text_utils.h"
#include "platform/conventions.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace {

// `text` as a JSON string; each ill-formed UTF-8 piece (an unpaired surrogate
// included) becomes U+FFFD. Sets `exact` false when that happened.
std::string JsonString(std::string_view text, bool& exact) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  exact = true;
  for (size_t i = 0; i < text.size();) {
    size_t bad = 0;
    uint32_t cp = 0;
    const size_t len = platform::DecodeUtf8(text, i, cp, false, bad);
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
    uint32_t c = 0;
    const size_t len = platform::DecodeUtf8(text, i, c, true, bad);
    if (len == 0) {
      // Texts from a UTF-16 OS are always WTF-8; anything else has no unit.
      unit(0xFFFD);
      i += bad;
      continue;
    }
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

// The version of the stream's format, in its first record. It grows when a
// record changes in a way that a reader of the earlier form would misread.
constexpr int kFormatVersion = 1;

// A record's opening: its brace and its type, the first member of every record.
std::string RecordOpening(std::string_view type) {
  std::string out = "{\"type\": \"";
  out.append(type);
  out += '"';
  return out;
}

// The first record of the stream.
std::string HeaderRecord() {
  return RecordOpening("header") + ", \"version\": " + IntToText(kFormatVersion) + "}";
}

// One attempt: its path, its result and what follows the result.
std::string AttemptRecord(const std::string& path, std::string_view result, const std::string& rest) {
  std::string out = RecordOpening("attempt");
  out += ", " + JsonPathMembers(path) + ", \"result\": \"";
  out.append(result);
  return out + "\"" + rest + "}";
}

// A directory whose listing failed: its path, the OS's reason and its code.
std::string ListingFailureRecord(const std::string& path, const std::string& reason, platform::OsError code) {
  std::string out = RecordOpening("listing-failure") + ", " + JsonPathMembers(path);
  if (!reason.empty()) out += ", \"reason\": " + JsonString(reason);
  return out + ", \"code\": " + IntToText(code) + "}";
}

// A directory a protection kept: its path and the reason, as a stable key and
// in words.
std::string KeptRecord(const std::string& path, KeepReason reason, const std::string& rest) {
  return RecordOpening("kept") + ", " + JsonPathMembers(path) +
         ", \"result\": \"kept\", \"reason\": " + JsonString(KeepReasonKey(reason)) +
         ", \"reason_text\": " + JsonString(KeepReasonText(reason)) + rest + "}";
}

// The counts of the run (the junk files removed with `files`), and whether
// an interrupt cut it short.
std::string SummaryRecord(const RunCounts& counts, bool interrupted, bool files) {
  return RecordOpening("summary") + ", \"all\": " + IntToText(counts.All) +
         ", \"empty\": " + IntToText(counts.Empty) + ", \"removed\": " + IntToText(counts.Removed) +
         (files ? ", \"removed_files\": " + IntToText(counts.FilesRemoved) : std::string()) +
         ", \"errors\": " + IntToText(counts.Errors) +
         ", \"interrupted\": " + (interrupted ? "true}" : "false}");
}

class JsonReport : public Report {
 public:
  JsonReport(bool quiet, bool files) : quiet_(quiet), files_(files) {}

  bool ShowsAttemptStart() const override { return false; }
  void AttemptStarted(const std::string&) override {}

  void AttemptEnded(const std::string& path, bool link, bool removed, const std::string& reason) override {
    if (quiet_ && removed) return;
    std::string rest;
    if (!removed && !reason.empty()) rest += ", \"reason\": " + JsonString(reason);
    Emit(AttemptRecord(path, removed ? "removed" : "failed", rest + LinkMember(link)));
  }

  void FileEnded(const std::string& path, bool removed, const std::string& reason) override {
    if (quiet_ && removed) return;
    std::string rest;
    if (!removed && !reason.empty()) rest += ", \"reason\": " + JsonString(reason);
    Emit(AttemptRecord(path, removed ? "removed" : "failed", rest + kFileKind));
  }

  void WouldRemoveFile(const std::string& path) override {
    if (!quiet_) Emit(AttemptRecord(path, "would-remove", kFileKind));
  }

  void WouldRemove(const std::string& path, bool link, bool uncertain) override {
    if (quiet_) return;
    Emit(AttemptRecord(path, "would-remove", (uncertain ? ", \"uncertain\": true" : "") + LinkMember(link)));
  }

  void ListingFailed(const std::string& path, const std::string& reason, platform::OsError code) override {
    Emit(ListingFailureRecord(path, reason, code));
  }

  void Kept(const std::string& path, bool link, KeepReason reason) override {
    if (!quiet_) Emit(KeptRecord(path, reason, LinkMember(link)));
  }

  void Summary(const RunCounts& counts, bool interrupted) override {
    Emit(SummaryRecord(counts, interrupted, files_));
  }

 private:
  static std::string LinkMember(bool link) { return link ? ", \"link\": true" : ""; }
  static constexpr char kFileKind[] = ", \"kind\": \"file\"";

  // Writes `record` as a line, the header first when it is the stream's first.
  void Emit(const std::string& record) {
    if (!header_written_) {
      header_written_ = true;
      WriteLine(HeaderRecord());
    }
    WriteLine(record);
  }

  const bool quiet_;
  const bool files_;
  bool header_written_ = false;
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
