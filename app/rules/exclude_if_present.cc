/*
 * Compares an entry's name with the user's names, exactly or case-folded as the platform takes
 * names.
 */
#include "app/rules/exclude_if_present.h"

#include <algorithm>

#include "platform/conventions.h"
#include "platform/name_mask.h"

bool ExcludeIfPresent::Marks(std::string_view name) const {
  return std::any_of(names_.begin(), names_.end(), [&](const std::string& n) {
    // Folded characters may differ in byte length, so unequal sizes rule out a match only in the
    // exact comparison.
    if (n.size() != name.size() && !platform::kNamesIgnoreCase) return false;
    if (!platform::kNamesIgnoreCase) return n == name;
    // Where names are taken in any case, as the file system takes them.
    size_t i = 0, j = 0;
    while (i < n.size() && j < name.size()) {
      size_t a = 0, b = 0;
      if (platform::FoldedCharAt(n, i, a) != platform::FoldedCharAt(name, j, b)) return false;
      i += a;
      j += b;
    }
    // Both must be used up: "ab" against "abc" stops with j at 2 of 3, no match.
    return i == n.size() && j == name.size();
  });
}
