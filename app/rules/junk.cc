/*
 * Puts the built-in masks and the user's in one list, where a single match is enough; user masks
 * can only add names.
 */
#include "app/rules/junk.h"

#include <algorithm>

JunkFiles::JunkFiles(const std::vector<std::string>& user_masks) {
  masks_.reserve(kBuiltInJunkMasks.size() + user_masks.size());
  for (std::string_view m : kBuiltInJunkMasks) masks_.emplace_back(m);
  for (const std::string& m : user_masks) masks_.emplace_back(m);
}

bool JunkFiles::Matches(std::string_view name) const {
  return std::any_of(masks_.begin(), masks_.end(),
                     [&](const platform::NameMask& m) { return m.Matches(name); });
}
