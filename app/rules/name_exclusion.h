// -x/--exclude=MASK: a directory whose name matches one of the user's masks
// is neither entered nor removed, and so everything above it stays. The
// masks are compiled once, when the rules are built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/name_mask.h"

class NameExclusion {
 public:
  explicit NameExclusion(const std::vector<std::string>& masks);
  bool Any() const { return !masks_.empty(); }
  // Whether a directory named `name` is excluded.
  bool Excludes(std::string_view name) const;

 private:
  std::vector<platform::NameMask> masks_;
};
