// Directory handles the listing opened and keeps for the removal phase on
// the same thread, which then neither opens those directories again nor
// checks their identity: a handle held since the listing stays on the very
// directory the listing read, whatever has been renamed or put in its place.
// They count against the tree's handle budget, which keeps room for what
// the removal phase opens beside them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/engine/handle_budget.h"
#include "platform/platform.h"

class ListingHandles {
 public:
  using Held = std::pair<int32_t, std::shared_ptr<platform::DirHandle>>;

  // Handles of the budget the removal phase may open beside those kept.
  static constexpr int32_t kRemovalRoom = 256;

  // How many may be kept of a budget of `budget` handles: never so many that
  // their records weigh much beside the tree's own.
  static int32_t Capacity(int32_t budget) { return std::clamp<int32_t>(budget - kRemovalRoom, 0, kMostHeld); }

  // At most `most` handles, each held against `budget`.
  ListingHandles(HandleBudget& budget, int32_t most)
      : budget_(budget), most_(std::clamp<int32_t>(most, 0, kMostHeld)) {}

  // Keeps `h`, the open handle of node `node`, while there is room.
  void Add(int32_t node, const std::shared_ptr<platform::DirHandle>& h) {
    if (!h || static_cast<int32_t>(held_.size()) >= most_) return;
    if (auto kept = budget_.Hold(h, kRemovalRoom)) held_.emplace_back(node, std::move(kept));
  }
  std::vector<Held> Take() { return std::move(held_); }

 private:
  static constexpr int32_t kMostHeld = 1 << 16;
  HandleBudget& budget_;
  const int32_t most_;
  std::vector<Held> held_;
};
