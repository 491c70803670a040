#include "app/rules/rules.h"

#include <utility>

#include "app/rules/repository_metadata.h"

Rules::Rules(const std::vector<std::string>& exclude_masks, bool one_file_system, Protections protections,
             std::optional<JunkFiles> junk)
    : exclusion_(exclude_masks),
      one_file_system_(one_file_system),
      builtin_(protections.builtin),
      tags_(std::move(protections.exclude_if_present)),
      junk_(std::move(junk)) {
  if (builtin_) known_ = KnownDirectories::OfThisSystem();
}

KeepReason Rules::KeepsWholeByName(std::string_view name) const {
  return builtin_ ? RepositoryMetadataName(name) : KeepReason::None;
}

KeepReason Rules::ContentScan::KeptWhole() const {
  if (rules_.builtin_) {
    if (bare_git_.Found()) return KeepReason::BareGitRepository;
    if (const KeepReason r = database_.Found(); r != KeepReason::None) return r;
  }
  return tagged_ ? KeepReason::Tagged : KeepReason::None;
}

bool Rules::Keeps(const ListedTree& tree, int32_t i,
                  const std::function<bool(platform::FileId& id)>& identity_now, KeepReason* found) const {
  const TreeNode& n = tree.Node(i);
  if (n.flags & kKeptByListing) return true;
  // What the listing did not open is known by what an open shows now.
  if (builtin_ && !(n.flags & (kOpened | kEntered | kForeign))) {
    platform::FileId id;
    const KeepReason known = identity_now(id) ? ByIdentity(id.volume, id.file) : KeepReason::None;
    if (known != KeepReason::None) {
      if (found) *found = known;
      return true;
    }
  }
  return one_file_system_.Keeps(tree, i, identity_now);
}
