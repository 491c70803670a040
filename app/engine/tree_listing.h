// The listing of the removal run: every directory below the main directory,
// down to the depth, into a tree of names, read through handles opened
// relative to their already-open parents and spread over worker threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/engine/listed_tree.h"
#include "app/engine/listing_handles.h"
#include "app/rules/rules.h"
#include "app/engine/run_settings.h"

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
// `rules` decide what is neither listed nor entered. Of `settings` it reads: RecurseDepth (0 lists one level,
// as 1 does), the ExcludeMasks (names neither listed nor entered), Plan, MinAge (directories modified less
// long before the listing reads them are marked kTooYoung), FollowLinks (a link not entered, also one that
// belongs to someone the OS's rule does not trust, is content of its directory, as a file is) and
// OneFileSystem. The handles its waiting tasks share count against `budget`.
// With one job, `keep` (when given) receives the handles of
// the directories read with something in them, for the removal phase on the
// same thread.
std::vector<ListingFailure> ListTree(ListedTree& tree, const std::string& main_dir,
                                     const RunSettings& settings, const Rules& rules, HandleBudget& budget,
                                     platform::DirHandle root = {}, ListingHandles* keep = nullptr);
