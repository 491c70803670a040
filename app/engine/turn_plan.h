// The plan of a parallel removal phase: when a worker may take which turn.
// Made once before the workers start, from the tree, the run's order and
// the window; it holds no threads and touches no disk, so the scheduler's
// runner asks it and its decisions are tested on their own.
//
// - Gates: the earliest position in the run's order of a turn in each
//   node's subtree. A visit of a node may start only while that position
//   lies within the window ahead of the writer, so the turns keep close to
//   the report: on a failed write or an interrupt little has been done that
//   the report has not reached.
// - Holds (turn_holds.h): a turn that waits for the writer to reach a
//   position, and the turns that wait for other turns to end.
// - The writer's batch: how many turns it waits for at once.
#pragma once

#include <cstdint>
#include <vector>

#include "app/engine/listed_tree.h"
#include "app/engine/turn_holds.h"

class TurnPlan {
 public:
  // `remove_main_dir`: the main directory has a turn of its own; else its
  // gate is its children's. `order` is kept by reference.
  TurnPlan(const ListedTree& tree, const std::vector<int32_t>& order, bool remove_main_dir, int32_t window);

  // The position of the node's own turn in the run's order.
  int32_t Position(int32_t node) const { return position_[node]; }
  // The earliest position of a turn in the node's subtree.
  int32_t Gate(int32_t node) const { return gate_[node]; }

  // The writer's position a visit of `node` needs before it may start.
  // `turn`: the visit takes the node's own turn at once (a leaf's, or a
  // directory's once its children's have ended), which must lie within the
  // window and wait for what it waits for; else it visits the children, the
  // first of whose turns must lie within the window.
  int32_t Needed(int32_t node, bool turn) const;

  // The last position that the writer, standing at `pos`, waits for at
  // once: up to `batch` turns on, but short of a turn that waits for the
  // writer to move past `pos` (it would wait for a turn that waits for it).
  int32_t BatchEnd(int32_t pos, int32_t batch) const;

  // Whether some turn waits for others to end.
  bool AnyWaits() const { return !waits_.empty(); }
  // Per node, the turns that must end before its own may start.
  const std::vector<int32_t>& Waits() const { return waits_; }
  // The turns whose waits the end of node's turn counts down.
  const int32_t* NextBegin(int32_t node) const { return next_.data() + next_start_[node]; }
  const int32_t* NextEnd(int32_t node) const { return next_.data() + next_start_[node + 1]; }

 private:
  const std::vector<int32_t>& order_;
  const int32_t window_;
  std::vector<int32_t> gate_;
  std::vector<int32_t> position_;
  // The writer's position each node's turn waits for; empty when none waits.
  std::vector<int32_t> hold_;
  std::vector<int32_t> waits_, next_start_, next_;
};
