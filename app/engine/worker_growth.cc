#include "app/engine/worker_growth.h"

#include <algorithm>

WorkerGrowth::WorkerGrowth(int32_t start, int32_t most)
    : most_(std::max(start, most)), workers_(start), measuring_(start < most), paid_(start) {
  if (measuring_.load()) waits_.reserve(kFirstWindowTasks);
}

int32_t WorkerGrowth::Record(int64_t wall_nanos, int64_t cpu_nanos, int64_t end_nanos) {
  platform::MutexLock g(lock_);
  if (!measuring_.load(std::memory_order_relaxed)) return workers_.load();
  waits_.push_back(std::max<int64_t>(0, wall_nanos - cpu_nanos));
  if (window_start_ < 0) window_start_ = end_nanos;
  window_end_ = std::max(window_end_, end_nanos);
  const int32_t size = last_rate_ == 0 ? kFirstWindowTasks : kWindowTasksPerWorker * workers_.load();
  if (static_cast<int32_t>(waits_.size()) >= std::max(size, kFirstWindowTasks)) Decide();
  return workers_.load();
}

void WorkerGrowth::Decide() {
  // The time a quarter of the tasks waited at most: on a slow file system
  // every task waits, while on a fast one whose processors are busy a task
  // here and there waits for a processor, not for the file system.
  const auto at = waits_.begin() + static_cast<std::ptrdiff_t>(waits_.size() / 4);
  std::nth_element(waits_.begin(), at, waits_.end());
  const bool waiting = *at >= kWaitingTaskNanos;
  // Tasks that ended within the window, over the time between them.
  const double rate = static_cast<double>(waits_.size() - 1) /
                      static_cast<double>(std::max<int64_t>(1, window_end_ - window_start_));
  const bool pays = last_rate_ == 0 || rate >= kStepPays * last_rate_;
  const int32_t now = workers_.load();
  if (!waiting || !pays) {
    // The last step got no more done: the run goes on with what paid (the
    // workers started already stay, none more starts).
    workers_.store(paid_, std::memory_order_release);
    measuring_.store(false);
  } else {
    paid_ = now;
    const int32_t next = std::min(most_, 2 * now);
    workers_.store(next, std::memory_order_release);
    last_rate_ = rate;
    if (next == most_) measuring_.store(false);
  }
  waits_.clear();
  window_start_ = -1;
  window_end_ = 0;
}
