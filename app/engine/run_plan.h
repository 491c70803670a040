// What a run decides before it starts, made once from its settings and then
// handed down with them (RunSettings::Plan).
#pragma once

#include <cstdint>

#include "app/engine/execution_plan.h"
#include "app/engine/run_settings.h"

// The most workers a run grows to where its calls wait: on a file system in
// user space with 200 and 1,000 µs a call, 128 workers were the fastest or
// within a few per cent of 256, and 256 exhausted the daemon's handles
// (bench/README.md has the measurements).
inline constexpr int32_t kMostGrownJobs = 128;
static_assert(kMostGrownJobs <= kMaxJobs);

RunPlan PlanRun(const RunSettings& settings);
