// What the trees of one run (several named directories) learn from each
// other. Each tree is listed and cleaned in its turn, so a later tree sees
// what the earlier ones removed; these records let a preview and the ages
// of --min-age see the same as the run and as before it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>

struct AcrossTrees {
  using Key = std::pair<uint64_t, uint64_t>;  // volume, own file index (a link's own)
  // In a preview: the directories and links the earlier trees would
  // remove, which a later tree then does not find, as in the run.
  std::set<Key> would_remove;
  // With --min-age: whether each directory of the later trees was too young
  // as listed before the run removed anything (which makes a parent new).
  std::map<Key, bool> young_before;

  // The directories named on the command line that have runs of their
  // own: another tree keeps each as content, as an excluded one.
  std::set<Key> named;

  bool IsNamed(uint64_t volume, uint64_t file) const { return named.count({volume, file}) != 0; }
  bool WouldBeGone(uint64_t volume, uint64_t file) const { return would_remove.count({volume, file}) != 0; }
  // `young` as the time read now says, unless the directory was listed
  // before the run removed anything.
  bool YoungBefore(uint64_t volume, uint64_t file, bool young) const {
    auto it = young_before.find({volume, file});
    return it == young_before.end() ? young : it->second;
  }
};
