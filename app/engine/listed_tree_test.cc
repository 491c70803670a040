// The tree of names: paths are built from parents and names, names of any
// length survive the store's chunks, every node waits for its children.
#include "app/engine/listed_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/tree_fixture.h"

namespace {

using testing_support::TreeFixture;
constexpr char kSep = platform::kPathSep;

std::string Native(std::string s) {
  std::replace(s.begin(), s.end(), '/', kSep);
  return s;
}

TEST(ListedTree, PathsComeFromParentsAndNames) {
  struct Case {
    std::string main, rel, path;
  };
  const std::vector<Case> cases = {
      {"M", "a", "M/a"},
      {"M", "a/b/c", "M/a/b/c"},
      {"M/", "a/b", "M/a/b"},  // one trailing separator of the main directory goes
      {"/", "a", "/a"},        // a root: no doubled separator
  };
  for (const Case& c : cases) {
    std::vector<std::string> rel;
    for (size_t at = 0; (at = c.rel.find('/', at)) != std::string::npos; ++at)
      rel.push_back(c.rel.substr(0, at));
    rel.push_back(c.rel);
    TreeFixture f(rel, Native(c.main));
    EXPECT_EQ(f.tree.Path(f.nodes.back()), Native(c.path)) << c.main << " " << c.rel;
    EXPECT_EQ(f.tree.Path(0), Native(c.main));
  }
}

TEST(ListedTree, RelativePathsAndChildren) {
  TreeFixture f({"a", "a/b", "a/b/c", "d"});
  EXPECT_EQ(f.tree.RelativePath(f.nodes[2], 0), Native("a/b/c"));
  EXPECT_EQ(f.tree.RelativePath(f.nodes[2], f.nodes[0]), Native("b/c"));
  EXPECT_EQ(f.tree.RelativePath(f.nodes[2], f.nodes[1]), "c");
  EXPECT_EQ(f.tree.ChildCount(0), 2);
  EXPECT_EQ(f.tree.ChildCount(f.nodes[0]), 1);
  EXPECT_EQ(f.tree.ChildCount(f.nodes[2]), 0);
  // Every node waits for its listed children.
  EXPECT_EQ(f.tree.Node(0).pending.load(), 2);
  EXPECT_EQ(f.tree.Node(f.nodes[3]).pending.load(), 0);
}

TEST(ListedTree, OneDirectoryWithMoreNamesThanAChunkHolds) {
  // 9,000 names of 250 bytes in one directory: more than a chunk of the
  // store, and chunks filled to their last byte on the way.
  ListedTree tree("M");
  std::vector<std::string> names;
  names.reserve(9000);
  for (int i = 0; i < 9000; ++i) {
    std::string n = std::to_string(i);
    names.push_back(n + std::string(250 - n.size(), 'x'));
  }
  std::vector<ListedTree::Found> found;
  found.reserve(names.size());
  for (const auto& n : names) found.push_back({n, platform::EntryKind::Dir, 0});
  const int32_t first = tree.AddChildren(0, found, 0);
  tree.AddChildren(0, {{std::string(4096, 'y'), platform::EntryKind::Dir, 0}}, 0);
  for (size_t k = 0; k < names.size(); ++k) ASSERT_EQ(tree.Name(first + static_cast<int32_t>(k)), names[k]);
}

TEST(ListedTree, NamesOfEveryLengthSurviveManyChunks) {
  // Long names cross the store's chunks; each keeps its bytes.
  std::vector<std::string> rel;
  rel.reserve(6000);
  for (int i = 0; i < 6000; ++i)
    rel.push_back(std::string(200, static_cast<char>('a' + i % 26)) + std::to_string(i));
  TreeFixture f(rel);
  for (size_t k = 0; k < rel.size(); k += 997) EXPECT_EQ(f.tree.Name(f.nodes[k]), rel[k]);
}

}  // namespace
