// The listing of the removal run: every directory below the main directory,
// down to the depth, into a tree of names, read through handles opened
// relative to their already-open parents and spread over worker threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/listed_tree.h"

struct ListingSettings {
  int32_t Depth = 1;                      // levels listed below the main directory (at least 1)
  std::vector<std::string> ExcludeMasks;  // names that are neither listed nor entered
  int32_t Jobs = 1;
};

// Lists the tree below node 0 of `tree`, whose path is `main_dir` in the form
// the OS takes. Real directories are listed first, each under its own path;
// directory links are then entered in the order of their paths, each only
// when its target was not entered already, so a run lists at most one path
// per directory identity plus one per link. `listed` counts the directories
// found so far, for a progress display. Stops early when an interrupt came.
void ListTree(ListedTree& tree, const std::string& main_dir, const ListingSettings& settings,
              std::atomic<int64_t>& listed);

// Opens node `i` from the main directory down, one verified component at a
// time: a component listed as a real directory is opened without following
// links and must be the directory the listing saw; one listed as a link is
// followed and must lead where it led then.
platform::DirHandle OpenListedDir(const ListedTree& tree, const std::string& main_dir, int32_t i,
                                  platform::OsError& error);

// Whether what `handle` has open is the directory node `i` stood for.
bool IsListedDir(const ListedTree& tree, int32_t i, const platform::DirHandle& handle);
