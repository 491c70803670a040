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

}  // namespace testing_support
