// The run's report: the removal phase hands it each finished turn in the
// run's order, then the summary. The run counts a turn before it hands it
// on, so the summary stays true when a write fails. One implementation
// writes the text report, one JSON Lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/rules/keep_reason.h"
#include "platform/platform.h"

struct RunCounts {
  int32_t All = 0;
  int32_t Empty = 0;
  int32_t Removed = 0;
  int32_t Errors = 0;
  int32_t FilesRemoved = 0;  // junk files (--junk)
};

class Report {
 public:
  virtual ~Report() = default;
  // Whether the report shows an attempt while its removal runs; only then,
  // and only on a watched screen, the run calls AttemptStarted.
  virtual bool ShowsAttemptStart() const = 0;
  // The removal of `path` is about to run.
  virtual void AttemptStarted(const std::string& path) = 0;
  // The attempt on `path` (a directory link when `link`) ended: removed, or
  // failed with `reason` (empty when there is none).
  virtual void AttemptEnded(const std::string& path, bool link, bool removed, const std::string& reason) = 0;
  // A preview found that the run would attempt `path`; `uncertain` when
  // content that the listing could not read leaves the outcome to the OS.
  virtual void WouldRemove(const std::string& path, bool link, bool uncertain) = 0;
  // A protection kept `path` (a directory link when `link`) for `reason`;
  // told after the tree's attempts, in the order of the paths.
  virtual void Kept(const std::string& path, bool link, KeepReason reason) = 0;
  // A junk file `path` of the directory whose attempt is handed on next was
  // removed, or its removal failed with `reason`.
  virtual void FileEnded(const std::string& /*path*/, bool /*removed*/, const std::string& /*reason*/) {}
  // A preview found that the run would remove the junk file `path` with the
  // directory handed on next.
  virtual void WouldRemoveFile(const std::string& /*path*/) {}
  // The listing of `path` failed with the OS's `code` (its message `reason`,
  // empty when there is none); the run wrote it on standard error already.
  virtual void ListingFailed(const std::string& /*path*/, const std::string& /*reason*/,
                             platform::OsError /*code*/) {}
  // The end of the report: the counts, and whether an interrupt cut the run
  // short.
  virtual void Summary(const RunCounts& counts, bool interrupted) = 0;
};

// The text report: one line per attempt ("Removing directory: ..." with its
// outcome, the reason on the next line after a failure; "Would remove
// directory: ..." in a preview), then the summary lines. `quiet`: only the
// failed attempts and the summary. `files`: the run removes junk files, and
// the summary counts them.
std::unique_ptr<Report> MakeTextReport(bool preview, bool quiet, bool files = false);

// The report as JSON Lines: a header with the format's version, one object
// per attempt and per directory whose listing failed, then one with the
// counts; every object's first member is its "type".
// `quiet`: only the failed attempts and the summary. `files`: as for the
// text report.
std::unique_ptr<Report> MakeJsonReport(bool quiet, bool files = false);

// The members of a JSON object that name `path`: "path" with the path as a
// JSON string and, only when the path is not valid UTF-8 (or, where names
// are UTF-16, holds an unpaired surrogate), "path_hex" with the exact name:
// its bytes, two hex digits each, or its UTF-16 code units, four hex digits
// each, where names are UTF-16. In "path" each ill-formed sequence then
// stands as U+FFFD.
std::string JsonPathMembers(std::string_view path);
