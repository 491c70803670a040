// --min-age: a directory modified more recently than the minimum age, as the
// listing reads it, is kept, and so is everything above it. Its time is read
// before the run removes anything below it, which would make it new again.
#pragma once

#include "platform/platform.h"

class MinAge {
 public:
  // `min_age` in nanoseconds; negative: no minimum age. The moment counts
  // from now.
  explicit MinAge(platform::FileTime min_age);
  bool Any() const { return young_since_ != kNone; }
  // Whether an entry modified at `modified` is too young; one whose time
  // cannot be read counts as too young, so that it stays.
  bool TooYoung(platform::FileTime modified) const {
    return young_since_ != kNone && (modified == platform::kUnknownTime || modified > young_since_);
  }

 private:
  static constexpr platform::FileTime kNone = INT64_MAX;
  platform::FileTime young_since_;
};
