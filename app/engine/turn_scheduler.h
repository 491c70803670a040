// The scheduler of the removal phase: every listed directory gets its turn
// in the run's order, deepest first; workers take independent subtrees in
// parallel within a window ahead of the report, while one writer hands each
// ended turn to the report in that order. What a turn does is not its
// business: it asks a TurnTaker, so it knows nodes, their order and their
// states, and nothing of the disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/engine/execution_plan.h"
#include "app/engine/handle_chain.h"
#include "app/engine/listed_tree.h"
#include "app/report/report.h"

// The turns the writer waits for at once while no one watches, so that it
// sleeps and wakes once for many lines. It waits for the last of them, which
// must be allowed to start while the writer stands at the first: else it
// would wait for a turn that waits for it.
inline constexpr int32_t kWriterBatch = 64;
static_assert(kWriterBatch >= 1 && kWriterBatch < kTurnWindow,
              "the writer's batch must lie within the window");

// Told by a turn right before its removal call.
class AttemptSignal {
 public:
  virtual void Attempting(int32_t node) = 0;

 protected:
  ~AttemptSignal() = default;
};

// A junk file that went with its directory in a turn (in a preview: would
// go), or whose removal failed with `reason`.
struct FileTurn {
  std::string name;
  bool removed = true;
  std::string reason;
};

// What the scheduler asks of the turns it orders. Each Take returns the
// turn's outcome: Kept, Removed or Failed. The Take calls come from the
// workers' threads at once; the rest from the writer's.
class TurnTaker {
 public:
  virtual ~TurnTaker() = default;
  // A turn of the run taken one after the other in the run's order.
  virtual NodeState TakeInOrder(int32_t node, AttemptSignal& signal) = 0;
  // The directory of `frame`, whose children are about to have their
  // turns in a subtree walk, opened and held for them.
  virtual void OpenFrame(const FramePtr& frame) = 0;
  // A turn in a subtree walk: `own` is the node's frame (none for a leaf),
  // `up` its parent's (none for the main directory).
  virtual NodeState TakeInSubtree(int32_t node, const FramePtr& own, const FramePtr& up,
                                  AttemptSignal& signal) = 0;
  // The reason the report gives for the failed turn of `node`.
  virtual std::string FailureReason(int32_t node) = 0;
  // Whether a preview's removal of `node` depends on what the OS finds.
  virtual bool Uncertain(int32_t node) = 0;
  // The junk files of the ended turn of `node` (one that holds kHoldsJunk),
  // in the order they were removed.
  virtual std::vector<FileTurn> Files(int32_t /*node*/) { return {}; }
};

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
