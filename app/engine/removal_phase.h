// The removal phase of the run: the scheduler (app/turn_scheduler.h) gives
// every listed directory its turn (app/directory_turn.h) in the run's
// order, and its writer hands each to the report.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/engine/listed_tree.h"
#include "app/engine/listing_handles.h"
#include "app/report/report.h"
#include "app/engine/main_dir.h"
#include "app/rules/rules.h"
#include "app/engine/run_settings.h"

// Gives every node of `order` (the processing order: the run's sorted order
// walked backwards) its turn and hands each attempt to `report` in that
// order; counts go to `counts` as each is handed on. The main directory,
// when its turn comes, is removed through `main`. The handles the turns
// keep count against `budget`, the tree's; `held`: the handles the listing
// kept on this thread, used for the turns taken one after the other.
// `done`, when given, follows how many turns of `order` were handed on.
void RunRemovalPhase(ListedTree& tree, const MainDir& main, const RunSettings& settings, const Rules& rules,
                     const std::vector<int32_t>& order, RunCounts& counts, Report& report,
                     HandleBudget& budget, std::vector<ListingHandles::Held> held = {},
                     std::atomic<int32_t>* done = nullptr);
