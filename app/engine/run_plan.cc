#include "app/engine/run_plan.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

#include "app/engine/handle_budget.h"
#include "app/engine/listing_handles.h"
#include "platform/platform.h"

namespace {

// Subdirectories the probe opens besides the directory itself.
constexpr size_t kProbeDirs = 8;

class CallTimes {
 public:
  template <typename Call>
  auto Time(Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    auto result = call();
    micros_.push_back(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count());
    return result;
  }
  // The time a quarter of the calls took at most: on a slow file system
  // every call waits, while on a fast one that the processors are busy on,
  // a call here and there waits for a processor, not for the file system.
  int64_t LowQuarter() {
    if (micros_.empty()) return -1;
    const auto at = micros_.begin() + static_cast<std::ptrdiff_t>(micros_.size() / 4);
    std::nth_element(micros_.begin(), at, micros_.end());
    return *at;
  }

 private:
  std::vector<int64_t> micros_;
};

}  // namespace

RunPlan PlanRun(const RunSettings& settings) {
  RunPlan plan;
  plan.MayOpen = platform::RaiseOpenHandleLimit();
  if (settings.Jobs == 1 && platform::kHeldHandlesFollowMoves) {
    plan.HeldHandles = ListingHandles::Capacity(HandleBudget::Budget(plan.MayOpen, 1));
    plan.ReservedHandles = plan.HeldHandles + ListingHandles::kRemovalRoom;
  }
  return plan;
}

int64_t QuickCallMicros(const std::string& dir, const RunSettings& settings, const Rules& rules) {
  CallTimes times;
  platform::OsError error = 0;
  const platform::DirHandle main = times.Time([&] { return platform::DirHandle::OpenPath(dir, error); });
  if (!main.IsOpen()) return -1;
  std::vector<std::string> subdirs;
  times.Time([&] {
    return main.ReadEntries([&](const platform::DirEntryInfo& e) {
      if (e.kind == platform::EntryKind::Dir && !rules.Excludes(e.name)) subdirs.emplace_back(e.name);
      return subdirs.size() < kProbeDirs;
    });
  });
  // The subdirectories are opened, not read: the listing reads each
  // directory once, and the probe adds no read of its own below the main
  // directory. Where the run stays on one file system, none is opened (one
  // may be a mount point that an open would mount).
  if (settings.RecurseDepth <= 1 || settings.OneFileSystem) return times.LowQuarter();
  for (const std::string& name : subdirs) times.Time([&] { return main.OpenChild(name, false, error); });
  return times.LowQuarter();
}

int32_t JobsForTree(const RunSettings& settings, const Rules& rules) {
  if (!settings.FollowLatency || settings.Jobs >= kMostLatencyJobs) return settings.Jobs;
  const int64_t micros = QuickCallMicros(settings.Directory, settings, rules);
  const int32_t jobs = micros >= kSlowerCallMicros ? kMostLatencyJobs
                       : micros >= kSlowCallMicros ? kLatencyJobs
                                                   : 0;
  return std::max(settings.Jobs, jobs);
}
