// The order of the removal run: every listed directory sorted by its full
// path with the platform's collation, so that each comes before everything
// below it.
#pragma once

#include <cstdint>
#include <vector>

#include "app/engine/listed_tree.h"

// Nodes 1 and up of `tree` (BuildChildren done) in that order. Siblings are
// sorted by name in the tree's own lists of children, on at most `jobs`
// threads (1 or more); the subtrees are then laid out depth first and
// merged wherever the collation interleaves sibling subtrees (a name
// sorting between another name and that name's own subdirectories, as
// "a b" or "a-b" between "a" and "a/x", or names equal but for case).
std::vector<int32_t> RemovalOrder(ListedTree& tree, int32_t jobs);
