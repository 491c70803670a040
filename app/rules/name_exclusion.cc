/*
 * Compiles each mask once and excludes a name as soon as one matches; with no masks, nothing is
 * excluded.
 */
#include "app/rules/name_exclusion.h"

#include <algorithm>

NameExclusion::NameExclusion(const std::vector<std::string>& masks) {
  masks_.reserve(masks.size());
  for (const auto& m : masks) masks_.emplace_back(m);
}

bool NameExclusion::Excludes(std::string_view name) const {
  return std::any_of(masks_.begin(), masks_.end(),
                     [&](const platform::NameMask& m) { return m.Matches(name); });
}
