/*
 * Flattens the tree's directories into one vector sorted by volume, file and node, so that a
 * lookup is a binary search giving the lowest node and whether another node shares the identity.
 */
#include "app/engine/identity_index.h"

#include <algorithm>
#include <tuple>

bool IdentityIndex::Entry::operator<(const Entry& o) const {
  return std::tie(volume, file, node) < std::tie(o.volume, o.file, o.node);
}

IdentityIndex::IdentityIndex(const ListedTree& tree, bool link_targets) {
  for (int32_t i = 0; i < tree.Count(); ++i) {
    const TreeNode& n = tree.Node(i);
    if (n.kind == platform::EntryKind::Dir && (n.flags & kEntered) && (n.flags & kOpened))
      entries_.push_back({tree.Volume(n.volume), n.file, i});
  }
  if (link_targets)
    for (const auto& [node, id] : tree.LinkTargets(false)) entries_.push_back({id.volume, id.file, node});
  std::sort(entries_.begin(), entries_.end());
}

IdentityIndex::Hit IdentityIndex::Find(const platform::FileId& id) const {
  const auto same = [&](const Entry& e) { return e.volume == id.volume && e.file == id.file; };
  // INT32_MIN sorts before any node number, so the search lands on the identity's lowest node.
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{id.volume, id.file, INT32_MIN});
  if (it == entries_.end() || !same(*it)) return {};
  // A further entry for the same node does not count as sharing.
  for (auto k = it + 1; k != entries_.end() && same(*k); ++k)
    if (k->node != it->node) return {it->node, true};
  return {it->node, false};
}
