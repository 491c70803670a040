// The tree's directories by identity, on a small tree built by hand.
#include "app/engine/identity_index.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::EntryKind;

TEST(IdentityIndex, FindsEnteredDirectoriesAndTellsSharedIdentities) {
  ListedTree tree("M");
  const uint16_t volume = tree.VolumeIndex(7);
  const auto add = [&](const std::string& name, EntryKind kind, uint64_t file, uint16_t flags) {
    const int32_t i = tree.AddChildren(0, {{name, kind, file}}, volume);
    tree.Node(i).flags |= flags;
    return i;
  };
  // Node 0 gets its flags and identity by hand, since no listing runs here; without both flags the
  // lookup of 7:1 would give -1.
  tree.Node(0).flags |= kEntered | kOpened;
  tree.Node(0).file = 1;
  tree.Node(0).volume = volume;
  const int32_t a = add("a", EntryKind::Dir, 10, kEntered | kOpened);
  add("unread", EntryKind::Dir, 11, kOpened);   // opened, never read
  add("listed", EntryKind::Dir, 12, kEntered);  // no open tied it to the identity
  const int32_t b = add("b", EntryKind::Dir, 13, kEntered | kOpened);
  add("b2", EntryKind::Dir, 13, kEntered | kOpened);  // one identity for two
  const int32_t l = add("l", EntryKind::DirLink, 30, kEntered);
  // The target is volume 7, file 20, which no real directory here has, so only the index with
  // links finds it; the link's own 30 is not indexed.
  tree.SetLinkTarget(l, {7, 20});
  const int32_t m = add("m", EntryKind::DirLink, 31, kEntered);
  tree.SetLinkTarget(m, {7, 10});  // leads to a

  struct Case {
    uint64_t volume, file;
    bool link_targets;
    int32_t node;
    bool shared;
  };
  // With links, 7:10 has two entries, a and m; a was added first and has the lower node, so it is
  // the hit, marked shared. 8:10 finds nothing, since the volume must match too.
  const Case cases[] = {
      {7, 1, false, 0, false},   {7, 10, false, a, false}, {7, 11, false, -1, false},
      {7, 12, false, -1, false}, {7, 13, false, b, true},  {8, 10, false, -1, false},
      {7, 20, false, -1, false}, {7, 20, true, l, false},  {7, 10, true, a, true},
      {7, 999, true, -1, false},
  };
  // Built only now because the constructor copies identities out of the tree: flags or targets set
  // later would not show.
  const IdentityIndex dirs(tree, false), with_links(tree, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << ":" << c.file << (c.link_targets ? " with links" : ""));
    const IdentityIndex::Hit hit = (c.link_targets ? with_links : dirs).Find({c.volume, c.file});
    EXPECT_EQ(hit.node, c.node);
    EXPECT_EQ(hit.shared, c.shared);
  }
}

}  // namespace
