// --exclude-if-present=NAME: the user marks a tree to leave alone by putting
// an entry of that name in its top directory (as tar's --exclude-tag-all and
// restic's --exclude-if-present do); such a directory is kept whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class ExcludeIfPresent {
 public:
  explicit ExcludeIfPresent(std::vector<std::string> names) : names_(std::move(names)) {}
  bool Any() const { return !names_.empty(); }
  // Whether an entry named `name` marks its directory.
  bool Marks(std::string_view name) const;

 private:
  std::vector<std::string> names_;
};
