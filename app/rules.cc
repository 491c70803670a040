/*
 * Answers from the flags on the node first, then by comparing volumes, and asks the caller for a
 * fresh identity only when neither settles it.
 */
#include "app/rules.h"

#include <algorithm>

Rules::Rules(const std::vector<std::string>& exclude_masks, bool one_file_system)
    : one_file_system_(one_file_system) {
  for (const auto& m : exclude_masks) masks_.emplace_back(m);
}

bool Rules::Excludes(std::string_view name) const {
  return std::any_of(masks_.begin(), masks_.end(),
                     [&](const platform::NameMask& m) { return m.Matches(name); });
}

bool Rules::Keeps(const ListedTree& tree, int32_t i,
                  const std::function<bool(platform::FileId& id)>& identity_now) const {
  const TreeNode& n = tree.Node(i);
  if (n.flags & (kHoldsExcluded | kExcluded | kTooYoung | kSpecialKept)) return true;
  if (!one_file_system_) return false;
  if (n.flags & kForeign) return true;
  // Node 0 stands for the main directory, so its volume is the one the others are measured
  // against.
  const uint64_t main_volume = tree.Volume(tree.Node(0).volume);
  if (n.kind == platform::EntryKind::Dir && (n.flags & kOpened))
    return Foreign(tree.Volume(n.volume), main_volume);
  // Entered through a link whose target the listing found on this one.
  if (n.flags & kEntered) return false;
  // When no identity can be had, this rule does not keep the node.
  platform::FileId id;
  return identity_now(id) && Foreign(id.volume, main_volume);
}
