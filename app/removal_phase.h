// The removal phase of the run: every listed directory gets its turn in the
// run's order, deepest first; workers take independent subtrees in parallel,
// while one writer reports each turn in that order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/listed_tree.h"

struct RunSettings {
  std::string Directory;  // as the user named it, expanded
  int32_t RecurseDepth = 1;
  bool RemoveMainDir = false;
  bool RemoveSpecialDirs = true;
  bool DryRun = false;
  std::vector<std::string> ExcludeMasks;
  int32_t Jobs = 1;
  bool OneFileSystem = false;
};

struct RunCounts {
  int32_t All = 0;
  int32_t Empty = 0;
  int32_t Removed = 0;
  int32_t Errors = 0;
};

// The line written after a failed attempt: the OS's reason, or the run's.
std::string FailureText(platform::OsError error);

// "Removing directory: " and the quoted path: an attempt's first piece.
std::string AttemptPiece(const std::string& path);
// Counts an attempt's outcome, then writes the rest of its line (the first
// piece too unless `piece_written`) and, after a failure, `message` unless
// empty. Counted before written, so the summary stays true if a write fails.
void ReportAttempt(const std::string& path, bool removed, const std::string& message, bool piece_written,
                   RunCounts& counts);

// Gives every node of `order` (the processing order: the run's sorted order
// walked backwards) its turn and writes the report lines; counts go to
// `counts` as lines are written.
void RunRemovalPhase(ListedTree& tree, const RunSettings& settings, const std::vector<int32_t>& order,
                     RunCounts& counts);
