// One directory's turn in the removal phase: whether it is kept, attempted
// or, in a preview, would be; judged from what the listing and the run's
// own removals show, or from the disk where they cannot tell, and removed
// through the verified handle chain.
#pragma once

#include <memory>

#include "app/engine/listed_tree.h"
#include "app/engine/main_dir.h"
#include "app/engine/removal_phase.h"
#include "app/rules/rules.h"
#include "app/engine/turn_scheduler.h"

// The turns of one run over `tree`. The main directory, when its turn
// comes, is removed through `main`. `pieces`: an attempt's first piece is
// on a watched screen while it runs. The handles the turns keep count
// against `budget`; `held` are those the listing kept on this thread.
std::unique_ptr<TurnTaker> MakeDirectoryTurns(ListedTree& tree, const MainDir& main,
                                              const RunSettings& settings, const Rules& rules, bool pieces,
                                              HandleBudget& budget,
                                              std::vector<ListingHandles::Held> held = {});
