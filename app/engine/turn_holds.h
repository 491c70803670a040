// Which turns of a parallel removal phase wait, and for what. Most turns
// depend on their own subtree alone, and workers take them in any order. A
// turn that looks at something outside its subtree (a link not entered,
// whose target was listed elsewhere or not at all; a directory met again
// below itself) must see exactly the removals made before it in the run's
// order, and none made after it. What it finds are the entries of its
// target, which only the turns of the target and of the target's children
// change: those that come before it in the run's order end first, and those
// that come after it wait until it has ended. A turn whose target cannot be
// told waits for the writer instead (until every turn before it has ended),
// and every later turn waits until it has ended.
#pragma once

#include <cstdint>
#include <vector>

#include "app/engine/listed_tree.h"

struct TurnHolds {
  // Per node, the writer's position (turns at the front of the order that
  // have ended) its turn waits for; 0 for most. Empty when no turn waits
  // for the writer: a tree without such turns costs no memory per node.
  std::vector<int32_t> writer;
  // Per node, the number of other turns that must end before its own may
  // start; the turns whose waits the end of node i's turn counts down are
  // next[next_start[i]] .. next[next_start[i + 1] - 1]. Empty when no turn
  // waits for another.
  std::vector<int32_t> waits;
  std::vector<int32_t> next_start, next;
};

// The holds of the turns of `tree` taken in `order` (the processing order).
TurnHolds ComputeTurnHolds(const ListedTree& tree, const std::vector<int32_t>& order);
