/*
 * Turns the run's settings into a schedule, makes the turn taker for this tree, and has the
 * scheduler drive it over `order`, blocking until that call returns.
 */
#include "app/engine/removal_phase.h"

#include <memory>

#include "app/engine/directory_turn.h"
#include "app/engine/turn_scheduler.h"

void RunRemovalPhase(ListedTree& tree, const MainDir& main, const RunSettings& settings, const Rules& rules,
                     const std::vector<int32_t>& order, RunCounts& counts, Report& report,
                     HandleBudget& budget, std::vector<ListingHandles::Held> held,
                     std::atomic<int32_t>* done) {
  ScheduleSettings schedule;
  schedule.Jobs = settings.Plan.WorkersNow();
  schedule.Window = settings.Plan.Window;
  schedule.DryRun = settings.DryRun;
  schedule.RemoveMainDir = settings.RemoveMainDir;
  schedule.Watched = platform::Out().IsInteractive();
  schedule.Done = done;
  // Needs all three: a redirected output or a preview gives false. Set before the turns are made,
  // since they and the scheduler must get the same value.
  schedule.Pieces = schedule.Watched && !settings.DryRun && report.ShowsAttemptStart();
  const std::unique_ptr<TurnTaker> turns =
      MakeDirectoryTurns(tree, main, settings, rules, schedule.Pieces, budget, std::move(held));
  RunTurns(tree, order, schedule, *turns, counts, report);
}
