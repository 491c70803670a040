#include "app/engine/run_plan.h"

#include <algorithm>

#include "app/engine/handle_budget.h"
#include "app/engine/listing_handles.h"
#include "platform/platform.h"

namespace {
// Handles the run may open for each worker it grows to: a quarter of them
// is the room the workers keep, the rest what the run may keep.
constexpr int32_t kHandlesPerGrownJob = 32;
}  // namespace

RunPlan PlanRun(const RunSettings& settings) {
  RunPlan plan;
  plan.Workers = std::max<int32_t>(1, settings.Jobs);
  plan.HandleLimit = platform::RaiseOpenHandleLimit();
  // -j fixes the number; the default follows the file system's waits, as
  // far as the handles allow: each worker keeps room for what it opens
  // along the way (HandleBudget), which must leave the run handles to keep.
  plan.MostWorkers =
      settings.FollowLatency
          ? std::max(plan.Workers, std::min(kMostGrownJobs, plan.HandleLimit / kHandlesPerGrownJob))
          : plan.Workers;
  if (plan.OneThread() && platform::kHeldHandlesFollowMoves) {
    plan.HeldHandles = ListingHandles::Capacity(HandleBudget::Budget(plan.HandleLimit, 1));
    plan.ReservedHandles = plan.HeldHandles + ListingHandles::kRemovalRoom;
  }
  return plan;
}
