// The tree of names and the run's order computed from it: paths are built
// from parents and names, and the order is exactly the platform's sort of
// the full paths, also where the collation interleaves sibling subtrees.
#include "app/listed_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/run_order.h"
#include "platform/platform.h"

namespace {

constexpr char kSep = platform::kPathSep;

// Builds a tree below `main` from paths written with "/" between names.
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

// The paths in the run's order, and the same paths sorted as texts.
std::vector<std::string> OrderedPaths(TreeFixture& f, int32_t jobs) {
  std::vector<std::string> out;
  for (int32_t n : SortedOrder(f.tree, jobs)) out.push_back(f.tree.Path(n));
  return out;
}
std::vector<std::string> SortedPaths(const TreeFixture& f) {
  std::vector<std::string> out;
  for (int32_t n : f.nodes) out.push_back(f.tree.Path(n));
  platform::SortTexts(out);
  return out;
}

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

// The order the run uses, against a plain sort of the full paths.
TEST(SortedOrder, IsTheSortOfTheFullPaths) {
  const std::vector<std::vector<std::string>> trees = {
      {"b", "a", "c"},
      // A name sorting between "a" and "a/x" with each collation.
      {"a", "a/x", "a/x/y", "a-b", "a-b/z", "ab", "ab/q", "a b", "a b/r", "a.b", "a.b/s"},
      // Deep and wide together.
      {"p", "p/q", "p/q/r", "p/q/r/s", "p/q-r", "p/q r", "p/q.r", "o", "o/p"},
      // Non-ASCII names.
      {"\xc3\xa9", "\xc3\xa9/x", "e", "e/y", "f"},
  };
  for (const auto& rel : trees) {
    TreeFixture f(rel);
    EXPECT_EQ(OrderedPaths(f, 4), SortedPaths(f));
  }
}

TEST(SortedOrder, NamesEqualButForCaseInterleave) {
  // Two siblings that compare equal but for case: their subtrees merge in
  // the order (POSIX: folded, then byte order; Windows: one name per
  // directory, as the file system keeps case-insensitive names apart).
  if (kSep == '\\') GTEST_SKIP() << "Windows directories cannot hold two names equal but for case";
  TreeFixture f({"A", "a", "A/x", "a/x", "A/y", "a/w", "B"});
  const std::vector<std::string> got = OrderedPaths(f, 2);
  EXPECT_EQ(got, SortedPaths(f));
  // Each directory still comes before everything below it.
  auto at = [&](const std::string& rel) {
    return std::find(got.begin(), got.end(), "M/" + rel) - got.begin();
  };
  EXPECT_LT(at("A"), at("A/x"));
  EXPECT_LT(at("a"), at("a/w"));
}

}  // namespace
