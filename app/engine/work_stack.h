// Tasks shared by worker threads. Each worker keeps the tasks it makes on a
// stack of its own and takes the newest first, which keeps it deep in the
// tree (bounding what is held open for tasks still waiting) and away from
// the others; it hands its oldest, largest tasks to the shared stack only
// while another worker is idle. Workers are started as tasks wait that no
// idle worker takes, up to the number the run allows, which may grow while
// it goes (WorkerGrowth): a small tree starts few. Every worker but the
// caller gets a handle table of its own: a task handed on is told so on the
// thread that made it (its Detach), which keeps what the task's taker
// cannot close in its own table.
//
// Threads: lock_ guards shared_, held_, threads_, live_, others_ and
// error_, and is the mutex of ready_; idle_, shared_count_ and started_ are
// hints read without it (a worker decides under lock_). Each worker's own
// stack is its alone. The workers are joined before Run returns, so what
// they wrote is the caller's to read.
#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "app/engine/worker_growth.h"
#include "platform/mutex.h"
#include "platform/platform.h"

template <typename Task>
class WorkStack {
 public:
  using Work = std::function<void(Task&, std::vector<Task>& more)>;

  // A task to start with; before Run.
  void Push(Task task) EXCLUDES(lock_) {
    platform::MutexLock g(lock_);
    ToShared(std::move(task));
  }

  // A task set aside by a worker (see Hold) comes back for any worker to
  // take. While tasks are held, idle workers wait for them instead of ending.
  void Hold() EXCLUDES(lock_) {
    platform::MutexLock g(lock_);
    ++held_;
  }
  void Unhold(Task task) EXCLUDES(lock_) {
    {
      platform::MutexLock g(lock_);
      --held_;
      ToShared(std::move(task));
    }
    ready_.NotifyOne();
  }

  // Runs `work` on every task on up to `threads` threads (1 or more, the
  // caller's among them), or as many as `growth` allows, until none is
  // left; `work` adds the tasks it makes to `more`. The first exception a
  // task raises stops the rest and travels on. A worker that cannot be
  // started (no memory for its stack, a limit of threads) is done without:
  // the run goes on with those that did start, the caller's thread at least.
  void Run(int32_t threads, const Work& work, WorkerGrowth* growth = nullptr) EXCLUDES(lock_) {
    assert(threads >= 1);
    most_ = growth ? growth->Workers() : threads;
    growth_ = growth;
    {
      platform::MutexLock g(lock_);
      threads_ = 1;
      live_ = 1;
      others_.reserve(static_cast<size_t>(growth ? growth->Most() : threads));
    }
    started_.store(1);
    Loop(work);
    std::vector<std::jthread> others;
    std::exception_ptr error;
    {
      // Every worker has left its loop, or is about to: none starts another.
      platform::MutexLock g(lock_);
      ready_.Wait(g, [&]() REQUIRES(lock_) { return live_ == 0; });
      others.swap(others_);
      error = error_;
    }
    others.clear();
    if (error) std::rethrow_exception(error);
  }

  // Gives up a task set aside by Hold without handing it back: the run is
  // stopping and the task is not to be done.
  void Unhold() EXCLUDES(lock_) {
    {
      platform::MutexLock g(lock_);
      --held_;
    }
    ready_.NotifyAll();
  }

 private:
  // The shared stack and its count for readers without the lock.
  void ToShared(Task task) REQUIRES(lock_) {
    shared_.push_back(std::move(task));
    shared_count_.store(static_cast<int32_t>(shared_.size()));
  }
  Task FromShared() REQUIRES(lock_) {
    Task task = std::move(shared_.back());
    shared_.pop_back();
    shared_count_.store(static_cast<int32_t>(shared_.size()));
    return task;
  }

  // The first exception stops every worker and travels on from Run; one
  // raised outside a task (no memory to hand tasks on) as well, since a
  // task lost must not pass for a task done.
  void Loop(const Work& work) EXCLUDES(lock_) {
    try {
      WorkOn(work);
    } catch (...) {
      platform::MutexLock g(lock_);
      if (!error_) error_ = std::current_exception();
    }
    {
      platform::MutexLock g(lock_);
      --live_;
    }
    ready_.NotifyAll();
  }

  // The workers the run allows now.
  int32_t Allowed() const { return growth_ ? growth_->Workers() : most_; }

  // One more worker where tasks wait that no idle worker takes, while the
  // run allows more.
  void StartAnother(const Work& work) EXCLUDES(lock_) {
    if (idle_.load(std::memory_order_relaxed) > 0 || started_.load(std::memory_order_relaxed) >= Allowed())
      return;
    {
      platform::MutexLock g(lock_);
      if (threads_ >= Allowed() || no_more_ || error_) return;
      ++threads_;
      ++live_;
      started_.store(threads_, std::memory_order_relaxed);
    }
    try {
      std::jthread worker([this, &work] {
        platform::UseOwnHandleTableAndCredentials();
        // Counted live already: its loop lets go of that.
        Loop(work);
      });
      platform::MutexLock g(lock_);
      others_.push_back(std::move(worker));  // within the room reserved
    } catch (...) {
      {
        platform::MutexLock g(lock_);
        --threads_;
        --live_;
        no_more_ = true;
      }
      ready_.NotifyAll();
    }
  }

  // Runs one task, timed while the run's growth still measures.
  void RunTask(const Work& work, Task& task, std::vector<Task>& local) {
    if (!growth_ || !growth_->Measuring()) {
      work(task, local);
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const int64_t cpu = platform::ThreadCpuNanos();
    work(task, local);
    const int64_t spent = platform::ThreadCpuNanos() - cpu;
    const auto end = std::chrono::steady_clock::now();
    growth_->Record(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count(), spent,
                    std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count());
  }

  // Waits, idle, for a task on the shared stack and takes it; false once
  // the run is over (every worker idle with none held, or an error).
  // `others_wait` tells whether tasks are left there for no one.
  bool TakeShared(Task& task, bool& others_wait) EXCLUDES(lock_) {
    platform::MutexLock g(lock_);
    ++idle_;
    ready_.Wait(
        g, [&]() REQUIRES(lock_) { return !shared_.empty() || (idle_ == threads_ && held_ == 0) || error_; });
    if (shared_.empty() || error_) {
      ready_.NotifyAll();
      return false;
    }
    --idle_;
    task = FromShared();
    others_wait = !shared_.empty() && idle_.load() == 0;
    return true;
  }

  // Hands half of this worker's own tasks on to the shared stack. Tasks
  // already waiting on the shared stack are for the idle workers to take
  // first: a worker woken but not yet running still counts as idle, and
  // handing on again for it would only wake it again.
  void HandOnHalf(std::vector<Task>& local) EXCLUDES(lock_) {
    if (local.size() <= 1 || idle_.load(std::memory_order_relaxed) == 0 ||
        shared_count_.load(std::memory_order_relaxed) != 0)
      return;
    const size_t give = local.size() / 2;
    for (size_t k = 0; k < give; ++k) {
      if constexpr (requires(Task & t) { t.Detach(); }) local[k].Detach();
    }
    {
      platform::MutexLock g(lock_);
      for (size_t k = 0; k < give; ++k) ToShared(std::move(local[k]));
    }
    local.erase(local.begin(), local.begin() + static_cast<std::ptrdiff_t>(give));
    ready_.NotifyAll();
  }

  void WorkOn(const Work& work) EXCLUDES(lock_) {
    std::vector<Task> local;
    for (;;) {
      Task task;
      bool others_wait = false;  // tasks left on the shared stack for no one
      if (local.empty()) {
        if (!TakeShared(task, others_wait)) return;
      } else {
        task = std::move(local.back());
        local.pop_back();
      }
      if (others_wait) StartAnother(work);
      try {
        RunTask(work, task, local);
      } catch (...) {
        platform::MutexLock g(lock_);
        if (!error_) error_ = std::current_exception();
        local.clear();
        ready_.NotifyAll();
        continue;
      }
      if (local.size() > 1) StartAnother(work);
      HandOnHalf(local);
    }
  }

  platform::Mutex lock_;
  // A task on shared_, the run's end, an error, or a worker out of its loop.
  platform::CondVar ready_;
  int32_t most_ = 1;                        // the workers allowed without growth_
  WorkerGrowth* growth_ = nullptr;          // set before the first worker starts
  int32_t threads_ GUARDED_BY(lock_) = 1;   // started, the caller's included
  int32_t live_ GUARDED_BY(lock_) = 0;      // started and not out of their loops
  bool no_more_ GUARDED_BY(lock_) = false;  // a worker could not be started
  std::vector<std::jthread> others_ GUARDED_BY(lock_);
  std::atomic<int32_t> started_{1};
  std::vector<Task> shared_ GUARDED_BY(lock_);
  // Changed under lock_; read without it where a stale value only delays
  // a hand-on.
  std::atomic<int32_t> idle_{0};
  std::atomic<int32_t> shared_count_{0};  // tasks in shared_, read without the lock
  int32_t held_ GUARDED_BY(lock_) = 0;
  std::exception_ptr error_ GUARDED_BY(lock_);
};
