// The run's order computed from the tree of names: exactly the platform's
// sort of the full paths, also where the collation interleaves sibling
// subtrees, whatever the number of sorting threads.
#include "app/engine/run_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/tree_fixture.h"

namespace {

using testing_support::TreeFixture;
constexpr char kSep = platform::kPathSep;

// The paths in the run's order, and the same paths sorted as texts.
std::vector<std::string> OrderedPaths(TreeFixture& f, int32_t jobs) {
  std::vector<std::string> out;
  for (int32_t n : RemovalOrder(f.tree, jobs)) out.push_back(f.tree.Path(n));
  return out;
}
std::vector<std::string> SortedPaths(const TreeFixture& f) {
  std::vector<std::string> out;
  for (int32_t n : f.nodes) out.push_back(f.tree.Path(n));
  platform::SortTexts(out);
  return out;
}

// The order the run uses, against a plain sort of the full paths.
TEST(RemovalOrder, IsTheSortOfTheFullPaths) {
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

TEST(RemovalOrder, SortersSharingALargeTreeGiveTheOrderOfOne) {
  // Enough directories for several sorting threads, each sorting the
  // children of a part of them.
  const std::vector<std::string> names = {"a", "a b", "a-b", "a.b", "ab"};
  std::vector<std::string> rel;
  for (int i = 0; i < 40; ++i) {
    const std::string top = names[i % 5] + std::to_string(i);
    rel.push_back(top);
    for (int j = 0; j < 25; ++j) {
      const std::string mid = top + "/" + names[(i + j) % 5] + std::to_string(j);
      rel.push_back(mid);
      for (int k = 0; k < 20; ++k) rel.push_back(mid + "/" + names[(j + k) % 5] + std::to_string(k % 7));
    }
  }
  TreeFixture f(rel);
  const std::vector<std::string> sorted = SortedPaths(f);
  EXPECT_EQ(OrderedPaths(f, 8), sorted);
  EXPECT_EQ(OrderedPaths(f, 1), sorted);
}

TEST(RemovalOrder, ADirectoryWithManyChildrenIsMergedOnlyWhereItsRunsInterleave) {
  // Over a thousand children under one directory, in a tree large enough
  // for several threads: the neighbours are asked on the threads first.
  for (const bool interleaved : {false, true}) {
    std::vector<std::string> rel;
    for (int i = 0; i < 1100; ++i) {
      const std::string top = std::string("d").append(std::to_string(1000 + i));
      rel.push_back(top);
      for (int j = 0; j < 7; ++j) rel.push_back(top + "/x" + std::to_string(j));
    }
    // Names that sort between "d2050" and the directories below it.
    if (interleaved) rel.insert(rel.end(), {"d2050 b", "d2050 b/y", "d2050-b", "d2050-b/z", "d2050.b"});
    TreeFixture f(rel);
    SCOPED_TRACE(interleaved ? "interleaved" : "apart");
    EXPECT_EQ(OrderedPaths(f, 8), SortedPaths(f));
  }
}

TEST(RemovalOrder, NamesEqualButForCaseInterleave) {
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
