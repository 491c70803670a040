// The rules of a run: what the listing must not enter and what the run
// keeps whatever the directory holds. The listing records its facts in the
// tree (the node flags); one function decides from them for the real run
// and the preview alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/listed_tree.h"
#include "platform/name_mask.h"
#include "platform/platform.h"

class Rules {
 public:
  // The masks are compiled here, once.
  Rules(const std::vector<std::string>& exclude_masks, bool one_file_system);

  // Whether the user excluded any name, and whether `name` is one.
  bool HasExclusions() const { return !masks_.empty(); }
  bool Excludes(std::string_view name) const;

  // Whether a directory on `volume` lies on another file system than the
  // main directory's `main_volume` while the run is to stay on that one.
  bool Foreign(uint64_t volume, uint64_t main_volume) const {
    return one_file_system_ && volume != main_volume;
  }

  // Whether the rules keep node `i` of `tree` whatever it holds: it is
  // excluded or holds what is excluded (so everything above an exclusion
  // stays), it changed more recently than the minimum age, -k keeps it for
  // its attributes, or it lies (a
  // link: its target) on another file system while the run stays on the
  // main directory's. `identity_now` gives the identity an open of the node
  // shows now, or false; it is asked only when the listing did not open it.
  bool Keeps(const ListedTree& tree, int32_t i,
             const std::function<bool(platform::FileId& id)>& identity_now) const;

 private:
  std::vector<platform::NameMask> masks_;
  bool one_file_system_;
};
