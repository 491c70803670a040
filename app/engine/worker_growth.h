// How many workers a tree's run takes where its calls wait: it starts with
// the number for the processors and, while the workers' tasks spend their
// time waiting on the file system rather than on a processor, doubles it
// as long as no step gets fewer tasks done in a given time, up to a bound;
// a step that got fewer done is taken back (no more workers start). It
// decides from the times of the first tasks only; after that it holds its
// number, which the removal phase starts from too.
//
// Threads: Record is called from every worker at once; lock_ guards the
// window being measured, workers_ and measuring_ are read without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/mutex.h"

// A task whose waiting (its time less its time on a processor) reaches this
// waits on the file system: a local one answers in microseconds, a network
// share or a file system in user space in hundreds of them. A listing task
// makes three calls or more.
inline constexpr int64_t kWaitingTaskNanos = 100'000;
// Tasks in the first window and, after each step, in each window per worker.
inline constexpr int32_t kFirstWindowTasks = 32;
inline constexpr int32_t kWindowTasksPerWorker = 4;
// A step pays unless the tasks done in a given time fall by a quarter: with
// the tasks waiting, more workers cost little, and while the listing's
// first directories open up the tree a window of some tens of milliseconds
// shows too few tasks to tell more (on a FUSE passthrough at 200 µs a call,
// 30, 60 and 120 workers measured 8.8, 9.4 and 8.3 tasks a millisecond
// there, while the whole run with 128 was a quarter faster than with 30).
// Workers start only where tasks wait for one, so a number allowed that the
// tree cannot use costs nothing.
inline constexpr double kStepPays = 0.75;

class WorkerGrowth {
 public:
  // Starts with `start` workers and may grow to `most`.
  WorkerGrowth(int32_t start, int32_t most);

  int32_t Workers() const { return workers_.load(std::memory_order_acquire); }
  int32_t Most() const { return most_; }
  // Whether tasks are still timed.
  bool Measuring() const { return measuring_.load(std::memory_order_relaxed); }

  // A task ended at `end_nanos` (a steady clock) after `wall_nanos`, of
  // which it spent `cpu_nanos` on a processor. Returns the workers now.
  int32_t Record(int64_t wall_nanos, int64_t cpu_nanos, int64_t end_nanos) EXCLUDES(lock_);

 private:
  // The window is full: stay, or take one more step.
  void Decide() REQUIRES(lock_);

  const int32_t most_;
  std::atomic<int32_t> workers_;
  std::atomic<bool> measuring_;
  platform::Mutex lock_;
  std::vector<int64_t> waits_ GUARDED_BY(lock_);  // each task's waiting in this window
  int64_t window_start_ GUARDED_BY(lock_) = -1;   // the end of the window's first task
  int64_t window_end_ GUARDED_BY(lock_) = 0;
  double last_rate_ GUARDED_BY(lock_) = 0;  // tasks a nanosecond in the window before
  int32_t paid_ GUARDED_BY(lock_);          // the most workers that got more done than fewer
};
