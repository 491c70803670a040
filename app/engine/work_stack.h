// Tasks shared by a fixed number of worker threads. Each worker keeps the
// tasks it makes on a stack of its own and takes the newest first, which
// keeps it deep in the tree (bounding what is held open for tasks still
// waiting) and away from the others; it hands its oldest, largest tasks to
// the shared stack only while another worker is idle. Every worker but the
// caller gets a handle table of its own: a task handed on is told so on the
// thread that made it (its Detach), which keeps what the task's taker
// cannot close in its own table.
//
// Threads: lock_ guards shared_, held_, threads_ and error_, and is the
// mutex of ready_; idle_ and shared_count_ are hints read without it (a
// worker decides under lock_). Each worker's own stack is its alone. The
// workers are joined before Run returns, so what they wrote is the
// caller's to read.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/platform.h"

template <typename Task>
class WorkStack {
 public:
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

  // Runs `work` on every task on `threads` threads (1 or more, the caller's
  // among them) until none is left; `work` adds the tasks it makes to `more`. The
  // first exception a task raises stops the rest and travels on.
  // A worker that cannot be started (no memory for its stack, a limit of
  // threads) is done without: the run goes on with those that did start,
  // the caller's thread at least.
  void Run(int32_t threads, const std::function<void(Task&, std::vector<Task>& more)>& work) EXCLUDES(lock_) {
    assert(threads >= 1);
    const int32_t wanted = threads;
    {
      platform::MutexLock g(lock_);
      threads_ = wanted;
    }
    {
      // The workers end with this block, each joined as it goes.
      std::vector<std::jthread> others;
      try {
        others.reserve(static_cast<size_t>(wanted - 1));
        for (int32_t i = 1; i < wanted; ++i)
          others.emplace_back([&] {
            platform::UseOwnHandleTableAndCredentials();
            Loop(work);
          });
      } catch (...) {
        {
          platform::MutexLock g(lock_);
          threads_ = static_cast<int32_t>(others.size()) + 1;
        }
        ready_.NotifyAll();
      }
      Loop(work);
    }
    std::exception_ptr error;
    {
      platform::MutexLock g(lock_);
      error = error_;
    }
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
  void Loop(const std::function<void(Task&, std::vector<Task>&)>& work) EXCLUDES(lock_) {
    try {
      Work(work);
    } catch (...) {
      {
        platform::MutexLock g(lock_);
        if (!error_) error_ = std::current_exception();
      }
      ready_.NotifyAll();
    }
  }

  void Work(const std::function<void(Task&, std::vector<Task>&)>& work) EXCLUDES(lock_) {
    std::vector<Task> local;
    for (;;) {
      Task task;
      if (local.empty()) {
        platform::MutexLock g(lock_);
        ++idle_;
        ready_.Wait(g, [&]() REQUIRES(lock_) {
          return !shared_.empty() || (idle_ == threads_ && held_ == 0) || error_;
        });
        if (shared_.empty() || error_) {
          ready_.NotifyAll();
          return;
        }
        --idle_;
        task = FromShared();
      } else {
        task = std::move(local.back());
        local.pop_back();
      }
      try {
        work(task, local);
      } catch (...) {
        platform::MutexLock g(lock_);
        if (!error_) error_ = std::current_exception();
        local.clear();
        ready_.NotifyAll();
        continue;
      }
      // Tasks already waiting on the shared stack are for the idle workers
      // to take first: a worker woken but not yet running still counts as
      // idle, and handing on again for it would only wake it again.
      if (local.size() > 1 && idle_.load(std::memory_order_relaxed) > 0 &&
          shared_count_.load(std::memory_order_relaxed) == 0) {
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
    }
  }

  platform::Mutex lock_;
  platform::CondVar ready_;  // a task on shared_, the run's end, or an error
  int32_t threads_ GUARDED_BY(lock_) = 1;
  std::vector<Task> shared_ GUARDED_BY(lock_);
  // Changed under lock_; read without it where a stale value only delays
  // a hand-on.
  std::atomic<int32_t> idle_{0};
  std::atomic<int32_t> shared_count_{0};  // tasks in shared_, read without the lock
  int32_t held_ GUARDED_BY(lock_) = 0;
  std::exception_ptr error_ GUARDED_BY(lock_);
};
