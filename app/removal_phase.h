// The removal phase of the run: every listed directory gets its turn in the
// run's order, deepest first; workers take independent subtrees in parallel,
// while one writer reports each turn in that order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/listed_tree.h"
#include "app/listing_handles.h"
#include "app/report.h"
#include "app/main_dir.h"

struct RunSettings {
  std::string Directory;  // as the user named it, expanded
  int32_t RecurseDepth = 1;
  bool RemoveMainDir = false;
  bool RemoveSpecialDirs = true;
  bool DryRun = false;
  std::vector<std::string> ExcludeMasks;
  int32_t Jobs = 1;
  platform::FileTime MinAge = -1;  // nanoseconds; directories modified more recently stay; -1: none
  bool FollowLinks = true;
  bool OneFileSystem = false;
};

// The reason given for a failed attempt: the OS's, or the run's.
std::string FailureText(platform::OsError error);

// The line on standard error for a directory whose listing failed; the
// OS's reason follows on a line of its own.
std::string ListingFailureLine(const std::string& path);

// Gives every node of `order` (the processing order: the run's sorted order
// walked backwards) its turn and hands each attempt to `report` in that
// order; counts go to `counts` as each is handed on. The main directory,
// when its turn comes, is removed through `main`. `held`: the handles the
// listing kept on this thread, used for the turns taken one after the other.
void RunRemovalPhase(ListedTree& tree, const MainDir& main, const RunSettings& settings,
                     const std::vector<int32_t>& order, RunCounts& counts, Report& report,
                     std::vector<ListingHandles::Held> held = {});
