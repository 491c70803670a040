// How many directory handles a run keeps open for later use, shared by all
// its workers: a handle past the budget is not kept, and its directory is
// reached again when it is needed.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/platform.h"

class HandleBudget {
 public:
  // Half of what the run may open, less room for what each of `jobs`
  // workers opens along the way, so that keeping handles never makes an
  // open fail; at least a few, but never more than half of what the run
  // may open, however small the limit.
  explicit HandleBudget(int32_t jobs) : left_(Budget(platform::RaiseOpenHandleLimit(), jobs)) {}
  static int32_t Budget(int32_t may_open, int32_t jobs) {
    return std::max<int32_t>(may_open / 2 - 8 * jobs, std::min<int32_t>(16, may_open / 2));
  }
  int32_t Size() const { return left_.load(); }

  // `h` kept against the budget until the last copy of the result goes, or
  // nothing when the budget is spent.
  std::shared_ptr<platform::DirHandle> Hold(const std::shared_ptr<platform::DirHandle>& h) {
    if (!h || left_.fetch_sub(1, std::memory_order_relaxed) <= 0) {
      if (h) left_.fetch_add(1, std::memory_order_relaxed);
      return nullptr;
    }
    return std::shared_ptr<platform::DirHandle>(h.get(), [this, keep = h](platform::DirHandle*) mutable {
      keep.reset();
      left_.fetch_add(1, std::memory_order_relaxed);
    });
  }

 private:
  std::atomic<int32_t> left_;
};
