// The listing of the removal run: every directory below the main directory,
// down to the depth, into a tree of names, read through handles opened
// relative to their already-open parents and spread over worker threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/listed_tree.h"
#include "app/listing_handles.h"

struct ListingSettings {
  int32_t Depth = 1;                      // levels listed below the main directory (at least 1)
  std::vector<std::string> ExcludeMasks;  // names that are neither listed nor entered
  int32_t Jobs = 1;
  // Directories modified less than this long (nanoseconds) before the
  // listing reads them are marked kTooYoung; -1: none are.
  platform::FileTime MinAge = -1;
  // Whether directory links are entered at all; one that is not entered
  // (also one that belongs to someone the OS's rule does not trust) is
  // content of its directory, as a file is.
  bool FollowLinks = true;
  bool OneFileSystem = false;  // directories on another file system are neither entered nor removed
  // With one job: where the handles of the directories read with something
  // in them go, for the removal phase on the same thread.
  ListingHandles* Keep = nullptr;
};

// A directory whose listing failed: its node and the OS's reason.
struct ListingFailure {
  int32_t node;
  platform::OsError error;
};

// Lists the tree below node 0 of `tree`, whose path is `main_dir` in the form
// the OS takes. Real directories are listed first, each under its own path;
// directory links are then entered in the order of their paths, each only
// when its target was not entered already, so a run lists at most one path
// per directory identity plus one per link. A link whose target is, or lies
// below, a directory the user excluded is marked kExcluded and not entered. The tree's count grows as the
// listing goes, for a progress display. Stops early when an interrupt came.
// Returns the directories whose read failed (the main directory also when
// it cannot be opened), in no particular order. `root` is the main
// directory opened already, or closed to open it by path.
std::vector<ListingFailure> ListTree(ListedTree& tree, const std::string& main_dir,
                                     const ListingSettings& settings, platform::DirHandle root = {});

// Opening what the listing saw, verified: each returns a closed handle with
// `error` set when the open fails, and kChangedError when something else
// stands there now (another identity, or a link or a file where a real
// directory was listed; a component listed as a link is followed and must
// lead where it led then).
// The main directory (node 0), by its path in the form the OS takes.
platform::DirHandle OpenListedMain(const ListedTree& tree, const std::string& main_dir,
                                   platform::OsError& error);
// Node `i`, from its parent's open handle.
platform::DirHandle OpenListedChild(const ListedTree& tree, const platform::DirHandle& parent, int32_t i,
                                    platform::OsError& error);
// The parent of node `c`, from c's open handle (its ".."): only for a real
// directory, whose ".." is the directory that holds it, and where the OS has
// such an open.
platform::DirHandle OpenListedParent(const ListedTree& tree, const platform::DirHandle& child, int32_t c,
                                     platform::OsError& error);
// Whether node `i`, a real directory that the listing knows from its
// parent's listing only, still stands in `parent`'s listing as it did: an
// open of it may show another identity (a mount point, overlayfs).
bool ListedChildStands(const ListedTree& tree, const platform::DirHandle& parent, int32_t i);
// Node `i`, from the main directory down, one component at a time.
platform::DirHandle OpenListedDir(const ListedTree& tree, const std::string& main_dir, int32_t i,
                                  platform::OsError& error);
