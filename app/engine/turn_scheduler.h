// The scheduler of the removal phase: every listed directory gets its turn
// in the run's order, deepest first; workers take independent subtrees in
// parallel within a window ahead of the report, while one writer hands each
// ended turn to the report in that order. Three parts: the plan
// (turn_plan.h) says when a turn may start, the runner here moves the
// workers through the tree, and the writer (turn_writer.h) waits for the
// turns to end in the run's order, tells the runner how far it has come and
// hands each turn to the report. What a turn does is not its business: it
// asks a TurnTaker (turn_taker.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "app/engine/execution_plan.h"
#include "app/engine/listed_tree.h"
#include "app/engine/turn_taker.h"
#include "app/report/report.h"

// The turns the writer waits for at once while no one watches, so that it
// sleeps and wakes once for many lines. It waits for the last of them, which
// must be allowed to start while the writer stands at the first: else it
// would wait for a turn that waits for it.
inline constexpr int32_t kWriterBatch = 64;
static_assert(kWriterBatch >= 1 && kWriterBatch < kTurnWindow,
              "the writer's batch must lie within the window");

struct ScheduleSettings {
  int32_t Jobs = 1;
  bool DryRun = false;
  bool RemoveMainDir = false;
  bool Watched = false;  // a person watches the report as it is written
  bool Pieces = false;   // attempts show their first piece while they run
  // When set, the number of turns handed to the report so far.
  std::atomic<int32_t>* Done = nullptr;
  // How far the workers may run ahead of the writer (kWriterBatch and more).
  int32_t Window = kTurnWindow;
};

// Gives every node of `order` (the processing order: the run's sorted order
// walked backwards) its turn through `turns` and hands each to `report` in
// that order; counts go to `counts` as each is handed on.
void RunTurns(ListedTree& tree, const std::vector<int32_t>& order, const ScheduleSettings& settings,
              TurnTaker& turns, RunCounts& counts, Report& report);
