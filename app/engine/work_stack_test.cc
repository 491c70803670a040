// The work stack: every task runs exactly once whatever the number of
// workers, the run ends when none is left (and not while one is held), the
// first exception travels on and the others are dropped, and a task handed
// to another worker has let go of what it held.
#include "app/engine/work_stack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Task {
  int32_t depth = 0;
  int32_t id = 0;
  std::thread::id made_on;  // the worker that made it; none for a first task
  bool detached = false;
  void Detach() { detached = true; }
};

// A tree of tasks `depth` levels below one first task, each making
// `fan_out` more.
int64_t TreeSize(int32_t depth, int32_t fan_out) {
  int64_t total = 0, level = 1;
  for (int32_t d = 0; d <= depth; ++d, level *= fan_out) total += level;
  return total;
}

TEST(WorkStack, EveryNestedTaskRunsOnceAndTheRunEnds) {
  struct Case {
    int32_t threads, depth, fan_out;
  };
  // One worker; two; more workers than tasks; a wide and a deep tree on many.
  for (const Case& c : {Case{1, 6, 3}, Case{2, 2, 2}, Case{32, 1, 2}, Case{16, 3, 12}, Case{8, 14, 2}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.threads << " workers, depth " << c.depth << ", fan-out " << c.fan_out);
    const int64_t total = TreeSize(c.depth, c.fan_out);
    std::vector<std::atomic<int32_t>> runs(static_cast<size_t>(total));
    std::atomic<int32_t> next_id{1};
    std::atomic<bool> handed_on_undetached{false};
    WorkStack<Task> stack;
    stack.Push({0, 0, {}, false});
    stack.Run(c.threads, [&](Task& t, std::vector<Task>& more) {
      runs[static_cast<size_t>(t.id)].fetch_add(1);
      if (t.made_on != std::thread::id() && t.made_on != std::this_thread::get_id() && !t.detached)
        handed_on_undetached = true;
      if (t.depth == c.depth) return;
      for (int32_t k = 0; k < c.fan_out; ++k)
        more.push_back({t.depth + 1, next_id.fetch_add(1), std::this_thread::get_id(), false});
    });
    EXPECT_EQ(next_id.load(), total);
    int32_t wrong = 0;
    for (const auto& r : runs) wrong += r.load() != 1;
    EXPECT_EQ(wrong, 0) << "tasks not run exactly once";
    EXPECT_FALSE(handed_on_undetached) << "a task ran on another worker without letting go of its handles";
  }
}

TEST(WorkStack, AtOneWorkerTheThrowingTaskEndsTheRunAndWhatWaitsIsDropped) {
  // The shared stack gives the newest first: task 3 runs, makes more and
  // throws; its own tasks and the first ones still waiting never run.
  WorkStack<Task> stack;
  for (int32_t id = 1; id <= 3; ++id) stack.Push({0, id, {}, false});
  std::vector<int32_t> ran;
  try {
    stack.Run(1, [&](Task& t, std::vector<Task>& more) {
      ran.push_back(t.id);
      more.push_back({1, 10, {}, false});
      throw std::runtime_error("task " + std::to_string(t.id));
    });
    ADD_FAILURE() << "the exception did not travel on";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 3");
  }
  EXPECT_EQ(ran, std::vector<int32_t>{3});
}

TEST(WorkStack, OfExceptionsOnManyWorkersOneTravelsOnAndTheRunEnds) {
  // Every worker is inside a task when all of them throw at once.
  constexpr int32_t kWorkers = 8;
  WorkStack<Task> stack;
  for (int32_t id = 0; id < kWorkers; ++id) stack.Push({0, id, {}, false});
  std::atomic<int32_t> inside{0}, started{0};
  try {
    stack.Run(kWorkers, [&](Task& t, std::vector<Task>&) {
      started.fetch_add(1);
      inside.fetch_add(1);
      while (inside.load() < kWorkers) std::this_thread::yield();
      throw t.id;
    });
    ADD_FAILURE() << "no exception travelled on";
  } catch (int32_t id) {
    EXPECT_TRUE(id >= 0 && id < kWorkers) << id;
  }
  EXPECT_EQ(started.load(), kWorkers);
}

TEST(WorkStack, TheFirstExceptionWinsOverALaterOne) {
  // The task on the other worker throws first; the one on the caller's
  // thread throws only once that worker has ended, which it does only after
  // its exception was taken. (Should the other worker throw before the
  // caller has taken a task, the caller takes none.)
  const std::thread::id caller = std::this_thread::get_id();
  std::promise<void> other_ended;
  std::future<void> ended = other_ended.get_future();
  WorkStack<Task> stack;
  stack.Push({0, 1, {}, false});
  stack.Push({0, 2, {}, false});
  try {
    stack.Run(2, [&](Task&, std::vector<Task>&) {
      if (std::this_thread::get_id() != caller) {
        other_ended.set_value_at_thread_exit();
        throw std::runtime_error("first");
      }
      ended.wait();
      throw std::runtime_error("later");
    });
    ADD_FAILURE() << "no exception travelled on";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
}

TEST(WorkStack, AHeldTaskKeepsTheRunGoingUntilItComesBack) {
  for (const bool give_back : {true, false}) {
    SCOPED_TRACE(give_back ? "handed back" : "given up");
    WorkStack<Task> stack;
    stack.Push({0, 0, {}, false});
    std::atomic<int32_t> ran_back{0};
    std::thread keeper;
    stack.Run(4, [&](Task& t, std::vector<Task>&) {
      if (t.id != 0) {
        ran_back.fetch_add(1);
        return;
      }
      // Set aside, and given back from outside the workers once they have
      // had time to go idle (the pause only makes that order likely; the
      // outcome must be the same either way).
      stack.Hold();
      keeper = std::thread([&stack, give_back] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (give_back)
          stack.Unhold({1, 1, {}, false});
        else
          stack.Unhold();
      });
    });
    keeper.join();
    EXPECT_EQ(ran_back.load(), give_back ? 1 : 0);
  }
}

// Where every task waits, the run starts more workers as its growth allows
// them, up to the bound; where one task is all there is, no other worker
// starts at all.
TEST(WorkStack, WorkersStartAsTheyAreNeededAndAllowed) {
  for (const int32_t tasks : {1, 300}) {
    SCOPED_TRACE(std::to_string(tasks) + " tasks");
    WorkerGrowth growth(2, 8);
    WorkStack<Task> stack;
    for (int32_t id = 0; id < tasks; ++id) stack.Push({0, id, {}, false});
    platform::Mutex lock;
    std::set<std::thread::id> workers;
    stack.Run(
        2,
        [&](Task&, std::vector<Task>&) {
          // Long enough to wait where sleeps count in milliseconds.
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          platform::MutexLock g(lock);
          workers.insert(std::this_thread::get_id());
        },
        &growth);
    EXPECT_EQ(growth.Workers(), tasks == 1 ? 2 : 8);
    if (tasks == 1)
      EXPECT_EQ(workers.size(), 1U);
    else
      EXPECT_GT(workers.size(), 2U);
  }
}

}  // namespace
