// A value of each thread's own, kept by an owner (one phase of a run) and
// gone with it. No thread_local with a destructor is involved, since not
// every runtime (mingw-w64's emulated thread-local storage) runs those
// safely at a thread's end.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/mutex.h"

template <typename T>
class PerThread {
 public:
  PerThread() : id_(NextId()) {}
  PerThread(const PerThread&) = delete;
  PerThread& operator=(const PerThread&) = delete;

  // This thread's value, made on its first use under this owner.
  T& Get() EXCLUDES(lock_) {
    Slot& s = slot_;
    if (s.owner != id_) {
      platform::MutexLock g(lock_);
      values_.push_back(std::make_unique<T>());
      s = {id_, values_.back().get()};
    }
    return *s.value;
  }

  // Calls `fn` on every thread's value; only while no thread uses its own.
  template <typename Fn>
  void ForEach(Fn&& fn) EXCLUDES(lock_) {
    platform::MutexLock g(lock_);
    for (const std::unique_ptr<T>& v : values_) fn(*v);
  }

 private:
  struct Slot {
    uint64_t owner = 0;
    T* value = nullptr;
  };
  static uint64_t NextId() {
    static std::atomic<uint64_t> next{0};
    return ++next;
  }
  static inline thread_local Slot slot_;
  const uint64_t id_;
  platform::Mutex lock_;
  std::vector<std::unique_ptr<T>> values_ GUARDED_BY(lock_);
};
