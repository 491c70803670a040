// A whole run of the tool on the in-memory disk, its report captured: for
// the tests of the engine's decisions, which look at what a run reports
// and at what it leaves on the disk.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/removal_run.h"
#include "app/engine/run_settings.h"
#include "platform/error_codes.h"
#include "platform/platform.h"
#include "tests/support/capture_sink.h"
#include "tests/support/fake_disk.h"

namespace testing_support {

struct FakeRun {
  FakeRun() { platform::SetOutputSinkForTesting(&sink); }
  ~FakeRun() { platform::SetOutputSinkForTesting(nullptr); }
  FakeRun(const FakeRun&) = delete;
  FakeRun& operator=(const FakeRun&) = delete;

  // Runs on the directories `named` (names on the disk) and returns the
  // report's lines before its summary (the counts are in `counts`).
  std::vector<std::string> Run(const std::vector<std::string>& named = {"m"}) {
    settings.Directories.clear();
    for (const std::string& n : named) settings.Directories.push_back(disk.Path(n));
    settings.Directory = settings.Directories.front();
    sink.text.clear();
    counts = RemoveEmptyDirs(settings);
    std::vector<std::string> lines;
    const std::string_view brk = platform::kLineBreak;
    for (size_t at = 0; at < sink.text.size();) {
      const size_t end = sink.text.find(brk, at);
      lines.push_back(sink.text.substr(at, end - at));
      at = end == std::string::npos ? sink.text.size() : end + brk.size();
    }
    auto summary = std::find_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.starts_with("All directories:"); });
    if (summary != lines.begin() && summary != lines.end() && (summary - 1)->empty()) --summary;
    lines.erase(summary, lines.end());
    return lines;
  }

  // The report's lines for an attempt on `rel`.
  std::string Removed(std::string_view rel) const { return Attempt(rel) + " ... OK"; }
  std::vector<std::string> Failed(std::string_view rel, const std::string& reason) const {
    return {Attempt(rel) + " ... FAILED", reason};
  }
  std::string Attempt(std::string_view rel) const { return "Removing directory: \"" + disk.Path(rel) + "\""; }
  static std::string Changed() { return "The directory changed during the run and was left in place."; }
  static std::string Reason(platform::OsError e) { return platform::OsErrorMessage(e); }

  FakeDisk disk;
  CaptureSink sink;
  RunSettings settings;
  RunCounts counts;
};

}  // namespace testing_support
