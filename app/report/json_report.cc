#include <memory>
#include <string>

#include "app/report/report.h"
#include "app/report/report_text.h"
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

// The stable key of a failure's reason, beside its words.
std::string_view FailureKey(FailureKind kind) {
  switch (kind) {
    case FailureKind::OsRefused:
      return "os-error";
    case FailureKind::Changed:
      return "changed";
    case FailureKind::StillThere:
      return "still-there";
    case FailureKind::FileLeft:
      return "file-left";
    case FailureKind::UnexpectedError:
      return "unexpected-error";
    case FailureKind::None:
      break;
  }
  return "";
}

// The members that say why something failed: the reason in words when
// there are any, its key, and the OS's code when the OS gave the reason.
std::string ReasonMembers(const std::string& reason, std::string_view key, bool os, platform::OsError code) {
  std::string out;
  if (!reason.empty()) out += ", \"reason\": " + JsonString(reason);
  out += ", \"reason_key\": \"";
  out.append(key);
  out += '"';
  if (os) out += ", \"code\": " + IntToText(code);
  return out;
}

// The members of a failure.
std::string FailureMembers(const Failure& failure, Subject subject) {
  return ReasonMembers(FailureText(failure, subject), FailureKey(failure.kind),
                       failure.kind == FailureKind::OsRefused, failure.code);
}

// The stable key of a failed listing's reason; a named directory that is
// not what was named has the key of an attempt on a directory that changed.
std::string_view ListingFailureKey(ListingFailureKind kind) {
  switch (kind) {
    case ListingFailureKind::OsRefused:
      return FailureKey(FailureKind::OsRefused);
    case ListingFailureKind::UntrustedLink:
      return "untrusted-link";
    case ListingFailureKind::Changed:
      return FailureKey(FailureKind::Changed);
  }
  return "";
}

// One attempt: its path, its result and what follows the result.
std::string AttemptRecord(const AttemptEvent& e) {
  static constexpr std::string_view kResults[] = {"removed", "failed", "would-remove"};
  std::string out = RecordOpening("attempt");
  out += ", " + JsonPathMembers(e.path) + ", \"result\": \"";
  out.append(kResults[static_cast<int>(e.result)]);
  out += '"';
  if (e.result == AttemptResult::Failed) out += FailureMembers(e.failure, e.subject);
  if (e.uncertain) out += ", \"uncertain\": true";
  if (e.subject == Subject::Link) out += ", \"link\": true";
  if (e.subject == Subject::File) out += ", \"kind\": \"file\"";
  return out + "}";
}

// A directory whose listing failed: its path, the reason (the OS's with its
// code, or the run's).
std::string ListingFailureRecord(const ListingFailureEvent& e) {
  return RecordOpening("listing-failure") + ", " + JsonPathMembers(e.path) +
         ReasonMembers(ListingFailureText(e), ListingFailureKey(e.kind),
                       e.kind == ListingFailureKind::OsRefused, e.code) +
         "}";
}

// A named directory gone before its tree's turn: its path.
std::string GoneRecord(const GoneEvent& e) {
  return RecordOpening("gone") + ", " + JsonPathMembers(e.path) + "}";
}

// A directory a protection kept: its path and the reason, as a stable key and
// in words.
std::string KeptRecord(const KeptEvent& e) {
  return RecordOpening("kept") + ", " + JsonPathMembers(e.path) +
         ", \"result\": \"kept\", \"reason\": " + JsonString(KeepReasonKey(e.reason)) +
         ", \"reason_text\": " + JsonString(KeepReasonText(e.reason)) + (e.link ? ", \"link\": true" : "") +
         "}";
}

// The counts of the run (the junk files removed with `files`), and whether
// an interrupt cut it short.
std::string SummaryRecord(const SummaryEvent& e, bool files) {
  const RunCounts& counts = e.counts;
  return RecordOpening("summary") + ", \"all\": " + IntToText(counts.All) +
         ", \"empty\": " + IntToText(counts.Empty) + ", \"removed\": " + IntToText(counts.Removed) +
         (files ? ", \"removed_files\": " + IntToText(counts.FilesRemoved) : std::string()) +
         ", \"errors\": " + IntToText(counts.Errors) +
         ", \"interrupted\": " + (e.interrupted ? "true}" : "false}");
}

class JsonReport : public Report {
 public:
  JsonReport(ReportSinks sinks, bool quiet, bool files)
      : out_(sinks.out), err_(sinks.err), quiet_(quiet), files_(files) {}

  bool ShowsAttemptStart() const override { return false; }
  void AttemptStarted(const std::string&) override {}

  void Attempted(const AttemptEvent& e) override {
    if (quiet_ && e.result != AttemptResult::Failed) return;
    Emit(AttemptRecord(e));
  }

  // Standard error tells of it as it does for the text report.
  void ListingFailed(const ListingFailureEvent& e) override {
    err_.Write(ListingFailureLines(e));
    Emit(ListingFailureRecord(e));
  }

  // A note, not an error: standard error tells of it as for the text
  // report, and a quiet stream leaves it out.
  void Gone(const GoneEvent& e) override {
    err_.Write(GoneLine(e));
    if (!quiet_) Emit(GoneRecord(e));
  }

  void Kept(const KeptEvent& e) override {
    if (!quiet_) Emit(KeptRecord(e));
  }

  void Summary(const SummaryEvent& e) override { Emit(SummaryRecord(e, files_)); }

 private:
  // Writes `record` as a line, the header first when it is the stream's first.
  void Emit(std::string record) {
    if (!header_written_) {
      header_written_ = true;
      std::string header = HeaderRecord();
      header += platform::kLineBreak;
      out_.Write(header);
    }
    record += platform::kLineBreak;
    out_.Write(record);
  }

  platform::OutputSink& out_;
  platform::OutputSink& err_;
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

std::unique_ptr<Report> MakeJsonReport(ReportSinks sinks, bool quiet, bool files) {
  return std::make_unique<JsonReport>(sinks, quiet, files);
}
