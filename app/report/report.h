// The run's report: the removal phase hands it each finished turn in the
// run's order as an event (report_events.h), then the summary. The run
// counts a turn before it hands it on, so the summary stays true when a
// write fails. One implementation writes the text report, one JSON Lines;
// each writes to the sinks it is given.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/report/report_events.h"
#include "platform/platform.h"

// Where a report writes: its records or lines to `out`, and what the run
// also tells on standard error (a failed listing) to `err`.
struct ReportSinks {
  platform::OutputSink& out;
  platform::OutputSink& err;
};

class Report {
 public:
  virtual ~Report() = default;
  // Whether the report shows an attempt while its removal runs; only then,
  // and only on a watched screen, the run calls AttemptStarted.
  virtual bool ShowsAttemptStart() const = 0;
  // The removal of the directory `path` is about to run.
  virtual void AttemptStarted(const std::string& path) = 0;
  // An attempt ended, or a preview found that the run would make it. A
  // junk file's attempt comes right before its directory's.
  virtual void Attempted(const AttemptEvent& event) = 0;
  // A rule kept a directory; told after the tree's attempts, in the order
  // of the paths.
  virtual void Kept(const KeptEvent& event) = 0;
  // The listing of a directory failed, or the run refused to list a named
  // one; told before the tree's attempts.
  virtual void ListingFailed(const ListingFailureEvent& event) = 0;
  // A named directory is gone at its tree's turn; nothing else is told of it.
  virtual void Gone(const GoneEvent& event) = 0;
  // The end of the report.
  virtual void Summary(const SummaryEvent& event) = 0;
};

// The text report: one line per attempt ("Removing directory: ..." with its
// outcome, the reason on the next line after a failure; "Would remove
// directory: ..." in a preview), then the summary lines; a failed listing
// and a gone named directory on the error sink. `quiet`: only the failed attempts and the summary.
// `files`: the run removes junk files, and the summary counts them.
std::unique_ptr<Report> MakeTextReport(ReportSinks sinks, bool preview, bool quiet, bool files = false);

// The report as JSON Lines: a header with the format's version, one object
// per attempt, per directory whose listing failed and per gone named
// directory, then one with the counts; every object's first member is its
// "type". A failed listing and a gone directory are told on the error sink
// as the text report tells them, too.
// `quiet`: only the failed attempts and the summary. `files`: as for the
// text report.
std::unique_ptr<Report> MakeJsonReport(ReportSinks sinks, bool quiet, bool files = false);

// The members of a JSON object that name `path`: "path" with the path as a
// JSON string and, only when the path is not valid UTF-8 (or, where names
// are UTF-16, holds an unpaired surrogate), "path_hex" with the exact name:
// its bytes, two hex digits each, or its UTF-16 code units, four hex digits
// each, where names are UTF-16. In "path" each ill-formed sequence then
// stands as U+FFFD.
std::string JsonPathMembers(std::string_view path);
