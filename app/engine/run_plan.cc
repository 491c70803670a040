#include "app/engine/run_plan.h"

#include <algorithm>

#include "app/engine/handle_budget.h"
#include "app/engine/listing_handles.h"
#include "platform/platform.h"

namespace {
// Handles the removal phase may open beside those the listing kept.
constexpr int32_t kRemovalRoom = 256;
}  // namespace

RunPlan PlanRun(const RunSettings& settings) {
  RunPlan plan;
  plan.Workers = std::max<int32_t>(1, settings.Jobs);
  // -j fixes the number; the default follows the file system's waits.
  plan.MostWorkers = settings.FollowLatency ? std::max(plan.Workers, kMostGrownJobs) : plan.Workers;
  plan.HandleLimit = platform::RaiseOpenHandleLimit();
  if (plan.OneThread() && platform::kHeldHandlesFollowMoves) {
    plan.HeldHandles = ListingHandles(HandleBudget::Budget(plan.HandleLimit, 1) - kRemovalRoom).Capacity();
    plan.ReservedHandles = plan.HeldHandles + kRemovalRoom;
  }
  return plan;
}
