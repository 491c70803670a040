// Directory handles the listing opened and keeps for the removal phase on
// the same thread, which then neither opens those directories again nor
// checks their identity: a handle held since the listing stays on the very
// directory the listing read, whatever has been renamed or put in its place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/platform.h"

class ListingHandles {
 public:
  using Held = std::pair<int32_t, std::shared_ptr<platform::DirHandle>>;

  // At most `capacity` handles, and never so many that their records weigh
  // much beside the tree's own.
  explicit ListingHandles(int32_t capacity) : capacity_(std::clamp<int32_t>(capacity, 0, kMostHeld)) {}

  // Keeps `h`, the open handle of node `node`, while there is room.
  void Add(int32_t node, const std::shared_ptr<platform::DirHandle>& h) {
    if (h && static_cast<int32_t>(held_.size()) < capacity_) held_.emplace_back(node, h);
  }
  int32_t Capacity() const { return capacity_; }
  std::vector<Held> Take() { return std::move(held_); }

 private:
  static constexpr int32_t kMostHeld = 1 << 16;
  const int32_t capacity_;
  std::vector<Held> held_;
};
