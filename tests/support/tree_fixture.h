// A listed tree made from paths, with no disk behind it, for the tests of
// the tree and of the run's order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/engine/listed_tree.h"
#include "platform/platform.h"

namespace testing_support {

// Builds a tree below `main` from paths written with "/" between names, each
// after its parent.
struct TreeFixture {
  explicit TreeFixture(const std::vector<std::string>& rel, const std::string& main = "M") : tree(main) {
    std::map<std::string, int32_t> index{{"", 0}};
    for (const std::string& path : rel) {
      const size_t cut = path.find_last_of('/');
      const std::string parent = cut == std::string::npos ? "" : path.substr(0, cut);
      const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
      const int32_t at = tree.AddChildren(index.at(parent), {{name, platform::EntryKind::Dir, 0}}, 0);
      index[path] = at;
      nodes.push_back(at);
    }
    tree.BuildChildren();
  }
  ListedTree tree;
  std::vector<int32_t> nodes;  // node of rel[k]
};

// A tree built node by node, each with its kind, file index and the flags a
// listing would have set, all on one volume; the main directory listed.
struct FlaggedTree {
  FlaggedTree() : tree("M") {
    volume = tree.VolumeIndex(7);
    Mark(0, kEntered | kOpened, 1);
  }
  int32_t Add(int32_t parent, const std::string& name, platform::EntryKind kind, uint64_t file,
              uint16_t flags) {
    const int32_t i = tree.AddChildren(parent, {{name, kind, file}}, volume);
    Mark(i, flags, file);
    return i;
  }
  void Mark(int32_t i, uint16_t flags, uint64_t file) {
    tree.Node(i).flags |= flags;
    tree.Node(i).file = file;
  }
  ListedTree tree;
  uint16_t volume = 0;
};

}  // namespace testing_support
