// A mutex, its lock guard and a condition variable that Clang's lock
// analysis understands (std::mutex carries no annotations in libstdc++).
//   Mutex lock_;
//   int count_ GUARDED_BY(lock_) = 0;
//   { MutexLock g(lock_); ++count_; }
//   { MutexLock g(lock_); ready_.Wait(g, [&]() REQUIRES(lock_) { return count_ > 0; }); }
// A predicate passed to a wait runs with the lock held; the analysis checks
// a lambda as a function of its own, so it says so with REQUIRES.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/thread_annotations.h"

namespace platform {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { m_.lock(); }
  void Unlock() RELEASE() { m_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex m_;
};

// Holds `m` from its construction to its end.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) ACQUIRE(m) : lock_(m.m_) {}
  ~MutexLock() RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  // Lets go of the mutex for a while, and holds it again.
  void Unlock() RELEASE() { lock_.unlock(); }
  void Lock() ACQUIRE() { lock_.lock(); }

 private:
  friend class CondVar;
  std::unique_lock<std::mutex> lock_;
};

// Waits release the lock of `held` while they sleep and hold it again when
// they return, as std::condition_variable does.
class CondVar {
 public:
  // Until woken (or woken for no reason, as every wait may be).
  void Wait(MutexLock& held) { cv_.wait(held.lock_); }
  // Until `done()` is true.
  template <typename Predicate>
  void Wait(MutexLock& held, Predicate done) {
    cv_.wait(held.lock_, std::move(done));
  }
  // Until `done()` is true or `timeout` has passed; the value of `done()`.
  template <typename Rep, typename Period, typename Predicate>
  bool WaitFor(MutexLock& held, const std::chrono::duration<Rep, Period>& timeout, Predicate done) {
    return cv_.wait_for(held.lock_, timeout, std::move(done));
  }
  void NotifyOne() noexcept { cv_.notify_one(); }
  void NotifyAll() noexcept { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace platform
