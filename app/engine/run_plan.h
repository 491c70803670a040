// What a run decides before it starts: made once from its settings (and,
// for the number of workers, from how long the first calls on each tree
// take), then handed down as settings.
#pragma once

#include <cstdint>
#include <string>

#include "app/rules/rules.h"
#include "app/engine/run_settings.h"

// Where three in four of a tree's first calls take kSlowCallMicros or more
// (a network share, a file system in user space), workers spend their time
// waiting on it rather than on a processor, and the run takes kLatencyJobs
// of them; from kSlowerCallMicros, kMostLatencyJobs (bench/README.md has
// the measurements). Local file systems answer in a few microseconds.
inline constexpr int64_t kSlowCallMicros = 60;
inline constexpr int32_t kLatencyJobs = 64;
inline constexpr int64_t kSlowerCallMicros = 500;
inline constexpr int32_t kMostLatencyJobs = 128;
static_assert(kLatencyJobs <= kMostLatencyJobs && kMostLatencyJobs <= kMaxJobs);

struct RunPlan {
  // How many handles the run may keep open at once (the limit raised as far
  // as the OS allows), from which each tree's handle budget is made.
  int32_t MayOpen = 0;
  // Directory handles the listing keeps open for the removal phase: where
  // one thread lists and removes, the directories it read stay open for
  // their turns, as far as the handles the run may keep allow.
  int32_t HeldHandles = 0;
  // Handles the run makes room for before its first thread starts.
  int32_t ReservedHandles = 0;
};

RunPlan PlanRun(const RunSettings& settings);

// The time in microseconds that a quarter of the calls took at most, of
// opening and reading the
// directory `dir` and opening its first few subdirectories took (those the
// listing enters too: not excluded, within the depth; none where the run
// stays on one file system); -1 when `dir` cannot be opened.
int64_t QuickCallMicros(const std::string& dir, const RunSettings& settings, const Rules& rules);

// The number of workers for the tree settings.Directory: settings.Jobs, or
// where the run follows the file system's latency and its calls are slow,
// the number above for their time when that is more.
int32_t JobsForTree(const RunSettings& settings, const Rules& rules);
