#include <memory>
#include <string>

#include "app/cli/app_params.h"
#include "app/report/report.h"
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
  TextReport(bool preview, bool quiet, bool files) : preview_(preview), quiet_(quiet), files_(files) {}

  bool ShowsAttemptStart() const override { return !quiet_; }

  void AttemptStarted(const std::string& path) override {
    if (quiet_) return;
    // A person watching sees the attempt's first piece while it runs.
    Write(AttemptPiece(path));
    platform::Out().FlushIfInteractive();
    started_ = path;
  }

  void AttemptEnded(const std::string& path, bool /*link*/, bool removed,
                    const std::string& reason) override {
    const bool piece_written = started_ == path;
    started_.clear();
    if (quiet_ && removed) return;
    if (!piece_written) Write(AttemptPiece(path));
    if (removed) {
      WriteLine(" ... OK");
      return;
    }
    WriteLine(" ... FAILED");
    if (!reason.empty()) WriteLine(reason);
  }

  void FileEnded(const std::string& path, bool removed, const std::string& reason) override {
    if (quiet_ && removed) return;
    WriteLine("Removing file: " + Shown(path) + (removed ? " ... OK" : " ... FAILED"));
    if (!removed && !reason.empty()) WriteLine(reason);
  }

  void WouldRemoveFile(const std::string& path) override {
    if (!quiet_) WriteLine("Would remove file: " + Shown(path));
  }

  void WouldRemove(const std::string& path, bool /*link*/, bool uncertain) override {
    if (quiet_) return;
    WriteLine("Would remove directory: " + Shown(path));
    if (uncertain) WriteLine(kUncertainNote);
    listed_ = true;
  }
  // A preview names what the protections kept, after its list; a real run
  // reports its attempts only.
  void Kept(const std::string& path, bool /*link*/, KeepReason reason) override {
    if (quiet_ || !preview_) return;
    if (listed_ && !kept_) WriteLine();
    kept_ = true;
    WriteLine("Kept: " + Shown(path) + " (" + std::string(KeepReasonText(reason)) + ")");
  }

  // A preview separates its lines from the summary as a run separates its
  // removals; a quiet report has no such lines to separate. After an
  // interrupt, a line says so; on a terminal the summary first ends the line
  // that holds the interrupt's echo ("^C").
  void Summary(const RunCounts& counts, bool interrupted) override {
    if (interrupted && platform::Out().IsInteractive()) WriteLine();
    if (!quiet_ && ((preview_ ? counts.Empty : counts.Removed + counts.FilesRemoved) > 0 || kept_))
      WriteLine();
    if (interrupted) WriteLine(kInterruptedLine);
    WriteLine("All directories: " + IntToText(counts.All));
    WriteLine("Empty directories: " + IntToText(counts.Empty));
    WriteLine("Removed directories: " + IntToText(counts.Removed));
    if (files_) WriteLine("Removed files: " + IntToText(counts.FilesRemoved));
    if (counts.Errors > 0) WriteLine("Errors: " + IntToText(counts.Errors));
  }

 private:
  // How the report shows a path: the one place that formats it.
  // Control characters are escaped, so a name cannot forge a line.
  static std::string Shown(const std::string& path) { return QuotePath(path); }
  // "Removing directory: " and the path: an attempt's first piece.
  static std::string AttemptPiece(const std::string& path) { return "Removing directory: " + Shown(path); }

  const bool preview_;
  const bool quiet_;
  const bool files_;
  bool listed_ = false;  // a preview's line was written
  bool kept_ = false;    // ... and a kept directory's
  std::string started_;  // the path whose attempt's first piece is out
};

}  // namespace

std::unique_ptr<Report> MakeTextReport(bool preview, bool quiet, bool files) {
  return std::make_unique<TextReport>(preview, quiet, files);
}
