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
  bool OneFileSystem = false;  // directories on another file system are neither entered nor removed
};

// Lists the tree below node 0 of `tree`, whose path is `main_dir` in the form
// the OS takes. Real directories are listed first, each under its own path;
// directory links are then entered in the order of their paths, each only
// when its target was not entered already, so a run lists at most one path
// per directory identity plus one per link. The tree's count grows as the
// listing goes, for a progress display. Stops early when an interrupt came.
void ListTree(ListedTree& tree, const std::string& main_dir, const ListingSettings& settings);

// Opening what the listing saw, verified: each returns a closed handle with
// `error` set when the open fails, and kChangedError when something else
// stands there now (another identity, or a link or a file where a real
// directory was listed; a component listed as a link is followed and must
// lead where it led then).
// The main directory (node 0), by its path in the form the OS takes.
platform::DirHandle OpenListedMain(const ListedTree& tree, const std::string& main_dir, platform::OsError& error);
// Node `i`, from its parent's open handle.
platform::DirHandle OpenListedChild(const ListedTree& tree, const platform::DirHandle& parent, int32_t i,
                                    platform::OsError& error);
// Whether node `i`, a real directory that the listing knows from its
// parent's listing only, still stands in `parent`'s listing as it did: an
// open of it may show another identity (a mount point, overlayfs).
bool ListedChildStands(const ListedTree& tree, const platform::DirHandle& parent, int32_t i);
// Node `i`, from the main directory down, one component at a time.
platform::DirHandle OpenListedDir(const ListedTree& tree, const std::string& main_dir, int32_t i,
                                  platform::OsError& error);
