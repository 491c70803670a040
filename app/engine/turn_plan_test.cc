// The plan of the removal phase on small trees built by hand, no threads:
// when a visit may start for the writer's position (the window over a
// subtree's first turn, a kept main directory's gate, a turn held for the
// writer or for other turns), and how far the writer waits at once.
#include "app/engine/turn_plan.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/support/tree_fixture.h"

namespace {

using platform::EntryKind;

using Tree = testing_support::FlaggedTree;

constexpr uint16_t kDir = kEntered | kOpened;

struct NeededCase {
  const char* what;
  int32_t node;
  bool turn;
  int32_t needed;
};

TEST(TurnPlan, AVisitStartsOnceItsFirstTurnIsWithinTheWindowAndWhatItWaitsForHasEnded) {
  // M/a/{x,y/deep}, M/z, and M/d a link whose target cannot be told: it
  // waits for the writer to reach it, and every later turn waits for it.
  Tree t;
  const int32_t a = t.Add(0, "a", EntryKind::Dir, 10, kDir);
  const int32_t x = t.Add(a, "x", EntryKind::Dir, 11, kDir);
  const int32_t y = t.Add(a, "y", EntryKind::Dir, 12, kDir);
  const int32_t deep = t.Add(y, "deep", EntryKind::Dir, 13, kDir);
  const int32_t d = t.Add(0, "d", EntryKind::DirLink, 31, kApart);
  const int32_t z = t.Add(0, "z", EntryKind::Dir, 20, kDir);
  t.tree.BuildChildren();
  const std::vector<int32_t> order = {x, deep, y, a, d, z};  // positions 0 to 5
  for (const bool main_turn : {false, true}) {
    const std::vector<int32_t> with = main_turn ? std::vector<int32_t>{x, deep, y, a, d, z, 0} : order;
    const TurnPlan plan(t.tree, with, main_turn, 2);
    SCOPED_TRACE(main_turn ? "the main directory's turn last" : "the main directory kept");
    EXPECT_EQ(plan.Gate(a), 0);
    EXPECT_EQ(plan.Gate(y), 1);
    EXPECT_EQ(plan.Position(y), 2);
    // Kept, the main directory's gate is its children's; with a turn, that
    // turn too is its subtree's.
    EXPECT_EQ(plan.Gate(0), 0);
    const NeededCase cases[] = {
        {"a's children: x at 0, within a window of 2 from the start", a, false, -1},
        {"y's children: deep at 1", y, false, 0},
        {"y's own turn at 2", y, true, 1},
        {"a's own turn at 3", a, true, 2},
        {"d waits for the writer at its position", d, true, 4},
        {"z after d waits for d's end: the writer past d", z, true, 5},
        {"the main directory's own turn, after d's", 0, true, main_turn ? 5 : INT32_MAX},
    };
    for (const NeededCase& c : cases) EXPECT_EQ(plan.Needed(c.node, c.turn), c.needed) << c.what;
    // The writer waits for up to a batch of turns, short of the first that
    // waits for it to move on; none such, the batch ends with the order.
    EXPECT_EQ(plan.BatchEnd(0, 64), 3);
    EXPECT_EQ(plan.BatchEnd(4, 64), 4);
    EXPECT_EQ(plan.BatchEnd(0, 2), 1);
    EXPECT_EQ(plan.BatchEnd(0, 1), 0);
    EXPECT_FALSE(plan.AnyWaits());
  }
}

TEST(TurnPlan, ALinksTurnWaitsForItsTargetsEarlierTurnsAndHoldsBackTheLaterOnes) {
  // l leads to a: x (before it) ends first, y and a (after it) wait for it.
  Tree t;
  const int32_t a = t.Add(0, "a", EntryKind::Dir, 10, kDir);
  const int32_t x = t.Add(a, "x", EntryKind::Dir, 11, kDir);
  const int32_t y = t.Add(a, "y", EntryKind::Dir, 12, kDir);
  const int32_t l = t.Add(0, "l", EntryKind::DirLink, 30, kApart);
  t.tree.SetSeenTarget(l, {7, 10});
  t.tree.BuildChildren();
  const std::vector<int32_t> order = {x, l, y, a};
  const TurnPlan plan(t.tree, order, false, 16);
  ASSERT_TRUE(plan.AnyWaits());
  const std::vector<int32_t> waits = {0, 1, 0, 1, 1};  // M, a, x, y, l by node number
  ASSERT_EQ(plan.Waits().size(), waits.size());
  for (const int32_t n : {a, x, y, l}) EXPECT_EQ(plan.Waits()[n], waits[n]) << t.tree.Path(n);
  EXPECT_EQ(std::vector<int32_t>(plan.NextBegin(x), plan.NextEnd(x)), std::vector<int32_t>{l});
  EXPECT_EQ(std::vector<int32_t>(plan.NextBegin(l), plan.NextEnd(l)), (std::vector<int32_t>{a, y}));
  EXPECT_EQ(plan.NextBegin(y), plan.NextEnd(y));
  // Turns held for other turns, not for the writer: the window alone.
  EXPECT_EQ(plan.Needed(l, true), 1 - 16 + 1);
  EXPECT_EQ(plan.BatchEnd(0, 64), 3);
}

}  // namespace
