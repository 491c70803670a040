// The growth of the workers: from the tasks' times alone, it stays where the
// tasks do not wait, takes back a step that gets less done, and doubles up
// to its bound while waiting tasks get done no slower with more workers.
#include "app/engine/worker_growth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

struct GrowthCase {
  std::string name;
  int32_t start, most;
  // A task's waiting in nanoseconds, by its number.
  std::function<int64_t(int32_t)> wait;
  // Tasks done in a second with `workers` workers.
  std::function<double(int32_t)> rate;
  int32_t expected;
};

// Feeds tasks of 20 µs on a processor until the growth stops measuring;
// returns the workers it ends with.
int32_t Settle(const GrowthCase& c) {
  WorkerGrowth growth(c.start, c.most);
  int64_t now = 0;
  for (int32_t task = 0; task < 100000 && growth.Measuring(); ++task) {
    now += static_cast<int64_t>(1e9 / c.rate(growth.Workers()));
    growth.Record(20'000 + c.wait(task), 20'000, now);
  }
  EXPECT_FALSE(growth.Measuring()) << c.name;
  return growth.Workers();
}

TEST(WorkerGrowth, GrowsWhileWaitingTasksGetDoneFasterAndStopsOtherwise) {
  const auto waits = [](int32_t) { return int64_t{400'000}; };
  const auto linear = [](int32_t w) { return 2000.0 * w; };
  const GrowthCase cases[] = {
      {"tasks that do not wait", 16, 128, [](int32_t) { return int64_t{2'000}; }, linear, 16},
      {"waiting tasks that scale", 16, 128, waits, linear, 128},
      {"waiting tasks, bound not a power of two", 16, 100, waits, linear, 100},
      {"waiting tasks whose rate stays", 16, 128, waits, [](int32_t) { return 30000.0; }, 128},
      {"a step that gets less done", 16, 128, waits,
       [](int32_t w) { return w <= 32 ? 2000.0 * w : 2000.0 * 32 * 32 / w; }, 32},
      {"no step pays", 16, 128, waits, [](int32_t w) { return 30000.0 * 16 / w; }, 16},
      // A loaded machine: most tasks wait for a processor now and then,
      // but a quarter of them run straight through.
      {"a third of the tasks without a wait", 16, 128,
       [](int32_t k) { return k % 3 == 0 ? int64_t{0} : int64_t{400'000}; }, linear, 16},
      {"fixed: no room to grow", 16, 16, waits, linear, 16},
  };
  for (const GrowthCase& c : cases) EXPECT_EQ(Settle(c), c.expected) << c.name;
}

}  // namespace
