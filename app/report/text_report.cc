#include <memory>
#include <string>

#include "app/report/report.h"
#include "app/report/report_text.h"
#include "fileutils/text_utils.h"
#include "platform/platform.h"

namespace {

// The line after a preview's directory whose removal depends on content the
// listing could not read.
constexpr char kUncertainNote[] =
    "Not all of its content could be read: the outcome depends on what the OS finds.";

// The summary's first line after an interrupt.
constexpr char kInterruptedLine[] = "Interrupted: the run stopped before its end.";

class TextReport : public Report {
 public:
  TextReport(ReportSinks sinks, bool preview, bool quiet, bool files)
      : out_(sinks.out), err_(sinks.err), preview_(preview), quiet_(quiet), files_(files) {}

  bool ShowsAttemptStart() const override { return !quiet_; }

  void AttemptStarted(const std::string& path) override {
    if (quiet_) return;
    // A person watching sees the attempt's first piece while it runs.
    out_.Write(AttemptPiece(path));
    out_.FlushIfInteractive();
    started_ = path;
  }

  void Attempted(const AttemptEvent& e) override {
    if (e.subject == Subject::File) {
      FileAttempted(e);
    } else if (e.result == AttemptResult::WouldRemove) {
      if (quiet_) return;
      WriteLine("Would remove directory: " + Shown(e.path));
      if (e.uncertain) WriteLine(kUncertainNote);
      listed_ = true;
    } else {
      DirectoryEnded(e);
    }
  }

  void ListingFailed(const ListingFailureEvent& e) override { err_.Write(ListingFailureLines(e)); }

  void Gone(const GoneEvent& e) override { err_.Write(GoneLine(e)); }

  // A preview names what the protections kept, after its list; a real run
  // reports its attempts only.
  void Kept(const KeptEvent& e) override {
    if (quiet_ || !preview_) return;
    if (listed_ && !kept_) WriteLine();
    kept_ = true;
    WriteLine("Kept: " + Shown(e.path) + " (" + std::string(KeepReasonText(e.reason)) + ")");
  }

  // A preview separates its lines from the summary as a run separates its
  // removals; a quiet report has no such lines to separate. After an
  // interrupt, a line says so; on a terminal the summary first ends the line
  // that holds the interrupt's echo ("^C").
  void Summary(const SummaryEvent& e) override {
    const RunCounts& counts = e.counts;
    if (e.interrupted && out_.IsInteractive()) WriteLine();
    if (!quiet_ && ((preview_ ? counts.Empty : counts.Removed + counts.FilesRemoved) > 0 || kept_))
      WriteLine();
    if (e.interrupted) WriteLine(kInterruptedLine);
    WriteLine("All directories: " + IntToText(counts.All));
    WriteLine("Empty directories: " + IntToText(counts.Empty));
    WriteLine("Removed directories: " + IntToText(counts.Removed));
    if (files_) WriteLine("Removed files: " + IntToText(counts.FilesRemoved));
    if (counts.Errors > 0) WriteLine("Errors: " + IntToText(counts.Errors));
  }

 private:
  void DirectoryEnded(const AttemptEvent& e) {
    const bool piece_written = started_ == e.path;
    started_.clear();
    const bool removed = e.result == AttemptResult::Removed;
    if (quiet_ && removed) return;
    if (!piece_written) out_.Write(AttemptPiece(e.path));
    if (removed) {
      WriteLine(" ... OK");
      return;
    }
    WriteLine(" ... FAILED");
    WriteReason(e);
  }

  void FileAttempted(const AttemptEvent& e) {
    if (e.result == AttemptResult::WouldRemove) {
      if (!quiet_) WriteLine("Would remove file: " + Shown(e.path));
      return;
    }
    const bool removed = e.result == AttemptResult::Removed;
    if (quiet_ && removed) return;
    WriteLine("Removing file: " + Shown(e.path) + (removed ? " ... OK" : " ... FAILED"));
    if (!removed) WriteReason(e);
  }

  // The reason of a failed attempt, on the line after it, when it has one.
  void WriteReason(const AttemptEvent& e) {
    const std::string reason = FailureText(e.failure, e.subject);
    if (!reason.empty()) WriteLine(reason);
  }

  void WriteLine(std::string text = std::string()) {
    text += platform::kLineBreak;
    out_.Write(text);
  }

  // How the report shows a path: the one place that formats it.
  // Control characters are escaped, so a name cannot forge a line.
  static std::string Shown(const std::string& path) { return QuotePath(path); }
  // "Removing directory: " and the path: an attempt's first piece.
  static std::string AttemptPiece(const std::string& path) { return "Removing directory: " + Shown(path); }

  platform::OutputSink& out_;
  platform::OutputSink& err_;
  const bool preview_;
  const bool quiet_;
  const bool files_;
  bool listed_ = false;  // a preview's line was written
  bool kept_ = false;    // ... and a kept directory's
  std::string started_;  // the path whose attempt's first piece is out
};

}  // namespace

std::unique_ptr<Report> MakeTextReport(ReportSinks sinks, bool preview, bool quiet, bool files) {
  return std::make_unique<TextReport>(sinks, preview, quiet, files);
}
