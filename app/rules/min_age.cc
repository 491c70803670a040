/*
 * Fixes the cutoff once: at time 100 with minimum age 30, it is 70.
 */
#include "app/rules/min_age.h"

#include <chrono>

MinAge::MinAge(platform::FileTime min_age) : young_since_(kNone) {
  if (min_age < 0) return;
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  young_since_ = now.count() - min_age;
}
