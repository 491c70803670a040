// How a run executes: made once from its settings (PlanRun, run_plan.h)
// and handed down with them. Whether the run has one thread or several,
// how many workers it starts and may grow to, how far the workers run ahead
// of the report, and what the run may keep open are read here, nowhere else.
#pragma once

#include <cstdint>

#include "app/engine/worker_growth.h"

// How far the workers may run ahead of the writer, in turns of the run's
// order: on a failed write or an interrupt little has been done that the
// report has not reached, and the most workers a run takes still find
// turns enough within it.
inline constexpr int32_t kTurnWindow = 16384;

struct RunPlan {
  int32_t Workers = 1;      // the workers a tree starts with
  int32_t MostWorkers = 1;  // what they may grow to where its calls wait; Workers when fixed
  int32_t Window = kTurnWindow;
  // Handles the run may keep open at once, asked of the OS once.
  int32_t HandleLimit = 0;
  // Directory handles the listing keeps open for the removal phase: where
  // one thread lists and removes, the directories it read stay open for
  // their turns, as far as the handles the run may keep allow.
  int32_t HeldHandles = 0;
  // Handles the run makes room for before its first thread starts.
  int32_t ReservedHandles = 0;
  // The growth of the tree in hand, where its number of workers may grow.
  WorkerGrowth* Growth = nullptr;

  bool OneThread() const { return MostWorkers <= 1; }
  // The workers allowed now: the listing's growth carries to the removal.
  int32_t WorkersNow() const { return Growth ? Growth->Workers() : Workers; }
};
