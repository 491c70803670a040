/*
 * Trusts the volumes and flags the listing recorded, and asks for an identity only when they
 * settle nothing.
 */
#include "app/rules/one_file_system.h"

bool OneFileSystem::Keeps(const ListedTree& tree, int32_t i,
                          const std::function<bool(platform::FileId& id)>& identity_now) const {
  if (!on_) return false;
  const TreeNode& n = tree.Node(i);
  if (n.flags & kForeign) return true;
  const uint64_t main_volume = tree.Volume(tree.Node(0).volume);
  // Comes before the kEntered test, which would let through an opened directory on another volume.
  if (n.kind == platform::EntryKind::Dir && (n.flags & kOpened))
    return Foreign(tree.Volume(n.volume), main_volume);
  // Entered through a link whose target the listing found on this one.
  if (n.flags & kEntered) return false;
  platform::FileId id;
  return identity_now(id) && Foreign(id.volume, main_volume);
}
