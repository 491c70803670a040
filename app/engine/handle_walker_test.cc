// The handle walker on a listed tree on the disk: each directory is reached
// by verified steps from what the walker holds (down from a held parent, up
// from a held child) or from the main directory, and a directory put in
// the place of a listed one is never reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "app/engine/handle_budget.h"
#include "app/engine/handle_chain.h"
#include "app/engine/tree_listing.h"
#include "app/rules/rules.h"
#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

class HandleWalkerTest : public testing::Test {
 protected:
  HandleWalkerTest() : main_path(std::string(platform::kLongPathPrefix) + t.path()), tree(main_path) {}

  // Lists the tree below the main directory and indexes its nodes by their
  // path below it, written with "/".
  void List() {
    RunSettings settings;
    settings.Directory = main_path;
    settings.Directories = {main_path};
    settings.Protect = false;
    const Rules rules(settings.ExcludeMasks, false, {false, {}}, std::nullopt);
    HandleBudget budget(platform::RaiseOpenHandleLimit(), 1);
    ASSERT_TRUE(ListTree(tree, main_path, settings, rules, budget).empty());
    tree.BuildChildren();
    for (int32_t i = 1; i < tree.Count(); ++i) {
      std::string rel = tree.RelativePath(i, 0);
      std::replace(rel.begin(), rel.end(), platform::kPathSep, '/');
      nodes[rel] = i;
    }
  }

  // The identity of the directory at `rel` on the disk now.
  platform::FileId DiskId(const std::string& rel) {
    platform::OsError e = 0;
    const platform::DirHandle h =
        platform::DirHandle::OpenPath(std::string(platform::kLongPathPrefix) + t.Path(rel), e);
    platform::FileId id;
    EXPECT_TRUE(h.Id(id)) << rel;
    return id;
  }

  // Reaches `rel` and checks that the walker's handle is the directory there.
  void ExpectReaches(HandleWalker& w, const std::string& rel) {
    OpenFailure error;
    const HandlePtr h = w.Reach(nodes.at(rel), error);
    ASSERT_TRUE(h) << rel;
    platform::FileId id;
    ASSERT_TRUE(h->Id(id));
    EXPECT_EQ(id, DiskId(rel)) << rel;
  }

  TempDir t;
  std::string main_path;
  ListedTree tree;
  std::map<std::string, int32_t> nodes;
};

TEST_F(HandleWalkerTest, ReachesEachDirectoryFromWhatItHoldsOrFromTheMainDirectory) {
  t.MakeDirs("a/b/c/d");
  t.MakeDirs("a/b/e");
  t.MakeDirs("f");
  List();
  for (const size_t most_held : {0, 1, 4}) {
    HandleWalker w(tree, main_path, most_held);
    // Down from nothing held, then up, across and back down again.
    for (const char* rel : {"a/b/c/d", "a/b", "a/b/e", "a/b/c", "a", "f", "a/b/c/d"}) ExpectReaches(w, rel);
  }
}

TEST_F(HandleWalkerTest, ADirectoryPutInTheListedOnesPlaceIsNotReached) {
  t.MakeDirs("a/b/c");
  t.MakeDirs("x/b/c");
  List();
  std::filesystem::rename(std::filesystem::u8path(t.Path("a/b")), std::filesystem::u8path(t.Path("moved")));
  std::filesystem::rename(std::filesystem::u8path(t.Path("x/b")), std::filesystem::u8path(t.Path("a/b")));
  HandleWalker w(tree, main_path, 4);
  for (const char* rel : {"a/b/c", "a/b"}) {
    OpenFailure error;
    EXPECT_FALSE(w.Reach(nodes.at(rel), error)) << rel;
    EXPECT_TRUE(error.changed) << rel;
  }
  // What still stands as listed is reached.
  ExpectReaches(w, "a");
}

}  // namespace
