// What the scheduler of the removal phase asks of the turns it orders: it
// knows nodes, their order and their states, and nothing of the disk. A
// frame (a directory held open for its children's turns) is the taker's:
// the scheduler only keeps it while those turns run and hands it back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/listed_tree.h"
#include "app/report/report_events.h"

struct Frame;
using FramePtr = std::shared_ptr<Frame>;

// Told by a turn right before its removal call.
class AttemptSignal {
 public:
  virtual void Attempting(int32_t node) = 0;

 protected:
  ~AttemptSignal() = default;
};

// A junk file that went with its directory in a turn (in a preview: would
// go), or whose removal failed with `failure`.
struct FileTurn {
  std::string name;
  bool removed = true;
  Failure failure;
};

// Each Take returns the turn's outcome: Kept, Removed or Failed. The Take
// and frame calls come from the workers' threads at once; the rest from the
// writer's.
class TurnTaker {
 public:
  virtual ~TurnTaker() = default;
  // A turn of the run taken one after the other in the run's order.
  virtual NodeState TakeInOrder(int32_t node, AttemptSignal& signal) = 0;
  // The directory of `node`, whose children are about to have their turns
  // in a subtree walk, opened and held for them; `up` is its parent's frame
  // (none for the main directory).
  virtual FramePtr OpenFrame(int32_t node, const FramePtr& up) = 0;
  // The directory's own turn is over: what its frame holds goes, before
  // the parent's turn (on Windows an open handle would keep it).
  virtual void CloseFrame(const FramePtr& frame) = 0;
  // A turn in a subtree walk: `own` is the node's frame (none for a leaf),
  // `up` its parent's (none for the main directory).
  virtual NodeState TakeInSubtree(int32_t node, const FramePtr& own, const FramePtr& up,
                                  AttemptSignal& signal) = 0;
  // Why the turn of `node` failed.
  virtual Failure FailureOf(int32_t node) = 0;
  // Whether a preview's removal of `node` depends on what the OS finds.
  virtual bool Uncertain(int32_t node) = 0;
  // The junk files of the ended turn of `node` (one that holds kHoldsJunk),
  // in the order they were removed.
  virtual std::vector<FileTurn> Files(int32_t /*node*/) { return {}; }
};
