// A stack of tasks shared by a fixed number of worker threads. Taking the
// newest task first keeps the workers deep in the tree, which bounds the
// directories held open for tasks still waiting.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

template <typename Task>
class WorkStack {
 public:
  void Push(Task task) {
    {
      std::lock_guard<std::mutex> g(lock_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

  // Runs `work` on every task, the ones it pushes included, on `threads`
  // threads (the caller's among them), until none is left. The first
  // exception a task raises stops the rest and travels on.
  void Run(int32_t threads, const std::function<void(Task&)>& work) {
    std::vector<std::thread> others;
    for (int32_t i = 1; i < threads; ++i) others.emplace_back([&] { Loop(work); });
    Loop(work);
    for (auto& t : others) t.join();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void Loop(const std::function<void(Task&)>& work) {
    for (;;) {
      Task task;
      {
        std::unique_lock<std::mutex> g(lock_);
        ready_.wait(g, [&] { return !tasks_.empty() || busy_ == 0 || error_; });
        if (error_ || tasks_.empty()) {
          ready_.notify_all();
          return;
        }
        task = std::move(tasks_.back());
        tasks_.pop_back();
        ++busy_;
      }
      try {
        work(task);
      } catch (...) {
        std::lock_guard<std::mutex> g(lock_);
        if (!error_) error_ = std::current_exception();
      }
      bool finished;
      {
        std::lock_guard<std::mutex> g(lock_);
        finished = (--busy_ == 0 && tasks_.empty()) || error_;
      }
      if (finished) ready_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable ready_;
  std::vector<Task> tasks_;
  int32_t busy_ = 0;
  std::exception_ptr error_;
};
