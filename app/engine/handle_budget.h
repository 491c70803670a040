// How many directory handles one tree's run keeps open for later use: one
// count for its listing (the handles its waiting tasks share, those it keeps
// for the removal phase) and its removal phase (the handles of the turns
// taken in order, the frames of the subtrees' walks), shared by all their
// workers. A handle past the budget is not kept, and its directory is
// reached again when it is needed.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/platform.h"

class HandleBudget {
 public:
  // From `may_open`, what the run may keep open at once (what
  // platform::RaiseOpenHandleLimit gave, asked once a run), for `jobs`
  // workers.
  HandleBudget(int32_t may_open, int32_t jobs) : size_(Budget(may_open, jobs)), left_(size_) {}
  HandleBudget(const HandleBudget&) = delete;
  HandleBudget& operator=(const HandleBudget&) = delete;

  // Half of what the run may open, less room for what each of `jobs`
  // workers opens along the way, so that keeping handles never makes an
  // open fail; at least a few, but never more than half of what the run
  // may open, however small the limit.
  static int32_t Budget(int32_t may_open, int32_t jobs) {
    return std::max<int32_t>(may_open / 2 - 8 * jobs, std::min<int32_t>(16, may_open / 2));
  }
  int32_t Size() const { return size_; }
  int32_t Left() const { return left_.load(std::memory_order_relaxed); }

  // `h` kept against the budget until the last copy of the result goes, or
  // nothing when the budget is spent, or would leave fewer than `spare`.
  std::shared_ptr<platform::DirHandle> Hold(const std::shared_ptr<platform::DirHandle>& h,
                                            int32_t spare = 0) {
    if (!h || left_.fetch_sub(1, std::memory_order_relaxed) <= spare) {
      if (h) left_.fetch_add(1, std::memory_order_relaxed);
      return nullptr;
    }
    return std::shared_ptr<platform::DirHandle>(h.get(), [this, keep = h](platform::DirHandle*) mutable {
      keep.reset();
      left_.fetch_add(1, std::memory_order_relaxed);
    });
  }

 private:
  const int32_t size_;
  std::atomic<int32_t> left_;
};
