// The removal phase of the run: the scheduler (app/turn_scheduler.h) gives
// every listed directory its turn (app/directory_turn.h) in the run's
// order, and its writer hands each to the report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/listed_tree.h"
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

// Gives every node of `order` (the processing order: the run's sorted order
// walked backwards) its turn and hands each attempt to `report` in that
// order; counts go to `counts` as each is handed on. The main directory,
// when its turn comes, is removed through `main`.
void RunRemovalPhase(ListedTree& tree, const MainDir& main, const RunSettings& settings,
                     const std::vector<int32_t>& order, RunCounts& counts, Report& report);
