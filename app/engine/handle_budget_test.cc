// One budget of handles for a tree's run: its size from what the run may
// open, the listing's kept handles leaving room for the removal phase, and
// every handle given back when its last copy goes.
#include "app/engine/handle_budget.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/engine/listing_handles.h"

namespace {

using HandlePtr = std::shared_ptr<platform::DirHandle>;

TEST(HandleBudget, HalfOfWhatTheRunMayOpenLessRoomForEachWorker) {
  struct Case {
    int32_t may_open, jobs, budget;
  } cases[] = {
      {1 << 20, 16, (1 << 19) - 128},
      {1024, 1, 504},
      {100, 8, 16},  // at least a few
      {20, 1, 10},   // never more than half
      {12, 8, 6},
      {0, 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(HandleBudget::Budget(c.may_open, c.jobs), c.budget) << c.may_open;
}

TEST(HandleBudget, OneCountForTheListingsHandlesAndTheTurnsHandles) {
  HandleBudget budget(2 * (ListingHandles::kRemovalRoom + 4 + 8), 1);
  ASSERT_EQ(budget.Size(), ListingHandles::kRemovalRoom + 4);
  const auto h = std::make_shared<platform::DirHandle>();
  // The listing keeps what leaves the removal phase its room.
  ListingHandles listing(budget, ListingHandles::Capacity(budget.Size()));
  for (int32_t i = 0; i < 10; ++i) listing.Add(i, h);
  std::vector<ListingHandles::Held> kept = listing.Take();
  EXPECT_EQ(kept.size(), 4u);
  EXPECT_EQ(budget.Left(), ListingHandles::kRemovalRoom);
  // The turns take the rest of the same budget, and no more.
  std::vector<HandlePtr> turns;
  while (HandlePtr held = budget.Hold(h)) turns.push_back(held);
  EXPECT_EQ(turns.size(), static_cast<size_t>(ListingHandles::kRemovalRoom));
  EXPECT_EQ(budget.Hold(nullptr), nullptr);
  // A handle goes back when its last copy goes, not before.
  HandlePtr copy = turns.back();
  turns.pop_back();
  EXPECT_EQ(budget.Left(), 0);
  copy.reset();
  EXPECT_EQ(budget.Left(), 1);
  kept.clear();
  turns.clear();
  EXPECT_EQ(budget.Left(), budget.Size());
}

}  // namespace
