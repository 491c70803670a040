/*
 * Turns the processing order into tables per node, filled by the constructor and only read
 * afterwards. Needed derives from them how far the writer must have come before a visit starts,
 * BatchEnd how many turns it awaits together. INT32_MAX marks a node without a turn.
 */
#include "app/engine/turn_plan.h"

#include <algorithm>
#include <climits>

TurnPlan::TurnPlan(const ListedTree& tree, const std::vector<int32_t>& order, bool remove_main_dir,
                   int32_t window)
    : order_(order), window_(window), gate_(tree.Count(), INT32_MAX), position_(tree.Count(), INT32_MAX) {
  for (int32_t p = 0; p < static_cast<int32_t>(order.size()); ++p) {
    const int32_t n = order[p];
    position_[n] = p;
    gate_[n] = std::min(gate_[n], p);
    const int32_t up = tree.Node(n).parent;
    // Minima climb one level per turn, so children must precede parents: order {x, a}, x below a,
    // gives both gate 0.
    if (up >= 0) gate_[up] = std::min(gate_[up], gate_[n]);
  }
  if (!remove_main_dir && tree.ChildCount(0) > 0) {
    for (const int32_t* c = tree.ChildrenBegin(0); c != tree.ChildrenEnd(0); ++c)
      gate_[0] = std::min(gate_[0], gate_[*c]);
  }
  TurnHolds holds = ComputeTurnHolds(tree, order);
  if (std::any_of(holds.writer.begin(), holds.writer.end(), [](int32_t h) { return h > 0; }))
    hold_ = std::move(holds.writer);
  waits_ = std::move(holds.waits);
  next_start_ = std::move(holds.next_start);
  next_ = std::move(holds.next);
}

int32_t TurnPlan::Needed(int32_t node, bool turn) const {
  const int32_t first = turn ? position_[node] : gate_[node];
  // With window 4, position 10 needs the writer at 7.
  const int32_t in_window = first == INT32_MAX ? INT32_MAX : first - window_ + 1;
  return turn && !hold_.empty() ? std::max(in_window, hold_[node]) : in_window;
}

int32_t TurnPlan::BatchEnd(int32_t pos, int32_t batch) const {
  const int32_t last = static_cast<int32_t>(order_.size()) - 1;
  const int32_t end = std::min(pos + batch - 1, last);
  if (hold_.empty()) return end;
  // With pos 4, batch 4 and a hold of 6 at position 6, the result is 5.
  for (int32_t q = pos + 1; q <= end; ++q)
    if (hold_[order_[q]] > pos) return q - 1;
  return end;
}
