// Which turns of a parallel removal phase wait for which: built by hand on a
// small listed tree, with the order given.
#include "app/engine/turn_holds.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/tree_fixture.h"

namespace {

using platform::EntryKind;

struct Fixture : testing_support::FlaggedTree {
  // The turns that node `i`'s end lets go.
  std::vector<int32_t> Next(const TurnHolds& h, int32_t i) const {
    if (h.next_start.empty()) return {};
    return {h.next.begin() + h.next_start[i], h.next.begin() + h.next_start[i + 1]};
  }
};

TEST(TurnHolds, ALinkWaitsForItsTargetsEarlierTurnsAndHoldsBackTheLaterOnes) {
  Fixture f;
  const int32_t a = f.Add(0, "a", EntryKind::Dir, 10, kEntered | kOpened);
  const int32_t x = f.Add(a, "x", EntryKind::Dir, 11, kEntered | kOpened);
  const int32_t y = f.Add(a, "y", EntryKind::Dir, 12, kEntered | kOpened);
  const int32_t deep = f.Add(y, "deep", EntryKind::Dir, 13, kEntered | kOpened);
  const int32_t l = f.Add(0, "l", EntryKind::DirLink, 30, kApart);  // -> a
  const int32_t d = f.Add(0, "d", EntryKind::DirLink, 31, kApart);  // its target not seen
  const int32_t o = f.Add(0, "o", EntryKind::DirLink, 32, kApart);  // -> outside the tree
  const int32_t e = f.Add(0, "e", EntryKind::DirLink, 33, kApart | kExcluded);
  const int32_t z = f.Add(0, "z", EntryKind::Dir, 20, kEntered | kOpened);
  f.tree.SetSeenTarget(l, {7, 10});
  f.tree.SetSeenTarget(o, {7, 999});
  f.tree.BuildChildren();
  const std::vector<int32_t> order = {x, l, deep, y, a, e, d, z, o};
  const TurnHolds h = ComputeTurnHolds(f.tree, order);

  // l finds a's entries: x (before it) ends first; y and a (after it) wait
  // for it; what lies below y does not change a's entries.
  EXPECT_EQ(f.Next(h, x), std::vector<int32_t>{l});
  EXPECT_EQ(f.Next(h, l), (std::vector<int32_t>{a, y}));
  const std::map<int32_t, int32_t> waits = {{l, 1}, {y, 1}, {a, 1}};
  for (const int32_t n : order) {
    SCOPED_TRACE(f.tree.Path(n));
    EXPECT_EQ(h.waits[n], waits.count(n) ? waits.at(n) : 0);
  }
  // d's target cannot be told: it waits for the writer to reach it (its
  // position, 6), and every later turn waits for it; o's (outside) and the
  // excluded link's change nothing.
  const std::map<int32_t, int32_t> writer = {{d, 6}, {z, 7}, {o, 7}};
  for (const int32_t n : order) {
    SCOPED_TRACE(f.tree.Path(n));
    EXPECT_EQ(h.writer[n], writer.count(n) ? writer.at(n) : 0);
  }
}

TEST(TurnHolds, NothingWaitsWithoutSuchTurns) {
  Fixture f;
  const int32_t a = f.Add(0, "a", EntryKind::Dir, 10, kEntered | kOpened);
  const int32_t l = f.Add(0, "l", EntryKind::DirLink, 30, kEntered);  // entered: its own subtree
  f.tree.SetLinkTarget(l, {7, 50});
  f.tree.BuildChildren();
  const TurnHolds h = ComputeTurnHolds(f.tree, {a, l});
  EXPECT_TRUE(h.waits.empty());
  EXPECT_TRUE(h.writer.empty());
}

TEST(TurnHolds, AnIdentityTwoDirectoriesShowTellsNothing) {
  // A file system that gives one identity to many directories: the link
  // may lead to either, so it waits for the writer. A directory met again
  // below itself finds its ancestor's entries.
  Fixture f;
  const int32_t a = f.Add(0, "a", EntryKind::Dir, 10, kEntered | kOpened);
  const int32_t b = f.Add(0, "b", EntryKind::Dir, 10, kEntered | kOpened);
  const int32_t c = f.Add(0, "c", EntryKind::Dir, 40, kEntered | kOpened);
  const int32_t again = f.Add(c, "again", EntryKind::Dir, 40, kApart | kOpened);
  const int32_t l = f.Add(0, "l", EntryKind::DirLink, 30, kApart);
  f.tree.SetSeenTarget(l, {7, 10});
  f.tree.BuildChildren();
  const TurnHolds h = ComputeTurnHolds(f.tree, {again, c, l, a, b});
  EXPECT_EQ(f.Next(h, again), std::vector<int32_t>{c});
  EXPECT_EQ(h.writer[l], 2);
  EXPECT_EQ(h.writer[a], 3);
  EXPECT_EQ(h.writer[b], 3);
  EXPECT_EQ(h.writer[c], 0);
}

}  // namespace
