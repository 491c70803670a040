// The listed tree's directories by identity: each entered real directory by
// the identity its open gave and, where asked, each entered link by its
// target's. Made once from the tree when the listing no longer changes what
// it holds; only read after, so threads may share it.
#pragma once

#include <cstdint>
#include <vector>

#include "app/engine/listed_tree.h"
#include "platform/platform.h"

class IdentityIndex {
 public:
  IdentityIndex() = default;
  IdentityIndex(const ListedTree& tree, bool link_targets);

  struct Hit {
    int32_t node = -1;    // the first node with the identity; -1: none has it
    bool shared = false;  // another node has it too (a file system that gives one to many)
  };
  Hit Find(const platform::FileId& id) const;

 private:
  struct Entry {
    uint64_t volume, file;
    int32_t node;
    bool operator<(const Entry& o) const;
  };
  std::vector<Entry> entries_;  // sorted by identity, then node
};
