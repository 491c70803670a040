/*
 * Runs the directory listings on real trees in a temporary directory and compares the resulting
 * lists and the arguments the callbacks receive. The Walk fixture builds one tree of seven
 * directories and five files for each of its tests; the WalkEdges tests make their own entries or
 * read the file system root. Expected paths are in listing form unless a test passes a prefixed
 * path itself. Where the search order is left open, both sides are sorted before comparing.
 */
#include "fileutils/dir_enum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

const std::string kSep(1, platform::kPathSep);

std::vector<std::string> Items(const StringList& l) { return l.Items(); }

// Sorts its own copy with the platform's text order, so expected lists can be written in any
// order.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  platform::SortTexts(v);
  return v;
}

// ---- Walks on real trees -----------------------------------------------------------

class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The capital B tells the sort orders apart: by byte values it would come before "a", but the
    // lists below expect it between "a" and "c".
    for (const char* d : {"a/aa/aaa", "a/ab", "B/ba", "c"}) t.MakeDirs(d);
    for (const char* f : {"top.txt", "a/a.txt", "a/aa/aa.txt", "a/aa/aaa/deep.txt", "B/b.log"}) t.MakeFile(f);
  }
  std::string P(const std::string& rel) const { return t.Path(rel); }
  TempDir t;
};

TEST_F(Walk, GetDirListDepths) {
  const std::vector<std::string> level1 = {P("a"), P("B"), P("c")};
  const std::vector<std::string> level2 = {P("a"), P("a/aa"), P("a/ab"), P("B"), P("B/ba"), P("c")};
  // Depths below 1 act like 1, so -5 and 0 also give the direct subdirectories.
  struct Case {
    int32_t depth;
    std::vector<std::string> want;
  } cases[] = {{-5, level1}, {0, level1}, {1, level1}, {2, level2}};
  for (const auto& c : cases) {
    StringList l;
    GetDirList(t.path(), l, true, c.depth);
    EXPECT_EQ(Items(l), c.want) << "depth " << c.depth;
  }
  StringList all;
  // The tree is three levels deep, so a depth of 500 ends when no directories are left.
  GetDirList(t.path(), all, true, 500);
  EXPECT_EQ(all.Count(), 7);
  EXPECT_EQ(all[1], P("a/aa"));
  // Sorting puts a/aa/aaa right behind its parent, ahead of a/ab, which lies one level higher.
  EXPECT_EQ(all[2], P("a/aa/aaa"));
}

TEST_F(Walk, TrailingSeparatorGivesTheSameList) {
  StringList plain, trailing;
  GetDirList(t.path(), plain, true, 10);
  GetDirList(t.path() + kSep, trailing, true, 10);
  EXPECT_EQ(Items(plain), Items(trailing));
}

TEST_F(Walk, EntriesAlreadyInTheListAreKeptSortedAndCounted) {
  StringList l;
  l.Add("zzz");
  l.Add(P("a"));  // duplicates are allowed
  std::vector<int32_t> counts;
  GetDirList(t.path(), l, true, 1, [&](int32_t n, const std::string&) {
    counts.push_back(n);
    return true;
  });
  // Two entries were there before the call, so the first directory found is reported as number 3.
  EXPECT_EQ(counts, (std::vector<int32_t>{3, 4, 5}));
  EXPECT_EQ(Items(l), Sorted({"zzz", P("a"), P("a"), P("B"), P("c")}));
}

TEST_F(Walk, OnDirFalseStopsButStillSorts) {
  StringList l;
  l.Add("zzz");
  std::string seen;
  GetDirList(t.path(), l, true, 5, [&](int32_t, const std::string& last) {
    // Which directory comes first depends on the search order, so the test records it instead of
    // naming one.
    seen = last;
    return false;
  });
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(Items(l), Sorted({"zzz", seen}));
}

TEST_F(Walk, GetFileListDepthZeroListsOnlyTheStartDirectory) {
  StringList l;
  GetFileList("*", t.path(), l, 0, true, true);
  EXPECT_EQ(Items(l), std::vector<std::string>{P("top.txt")});
}

TEST_F(Walk, GetFileListWalksLevelsWithMaskAndCallbacks) {
  StringList l;
  std::vector<int32_t> dir_indexes;
  int32_t dir_calls = 0;
  GetFileList(
      "*.txt", t.path(), l, 3, true, true,
      [&](int32_t n, const std::string&) {
        // The increment comes first: on the first call dir_calls becomes 1 and n must be 2.
        EXPECT_EQ(n, ++dir_calls + 1);  // the start directory counts too
        return true;
      },
      [&](int32_t, int32_t files, int32_t dir_index, const std::string& last) {
        // The callback runs before the push_back below, so the first file is reported as 1 while
        // dir_indexes is still empty.
        EXPECT_EQ(files, static_cast<int32_t>(dir_indexes.size() + 1));
        EXPECT_EQ(last.substr(last.size() - 4), ".txt");
        dir_indexes.push_back(dir_index);
        return true;
      });
  EXPECT_EQ(Items(l),
            (std::vector<std::string>{P("top.txt"), P("a/a.txt"), P("a/aa/aa.txt"), P("a/aa/aaa/deep.txt")}));
  EXPECT_EQ(dir_calls, 7);
  // In sorted order the start directory is 1, a is 2, a/aa is 3 and a/aa/aaa is 4. The later
  // directories hold no .txt file, as B/b.log fails the mask, so no call carries their index.
  EXPECT_EQ(dir_indexes, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(Walk, GetFileListStopsOnFalseCallbacks) {
  StringList l;
  GetFileList("*", t.path(), l, 5, true, true, [](int32_t, const std::string&) { return false; });
  EXPECT_EQ(l.Count(), 0);  // on_dir false ends the call before any file is listed
  // The list is still empty here. The first file is added before on_file returns false, which
  // leaves one entry.
  GetFileList("*", t.path(), l, 5, true, true, nullptr,
              [](int32_t, int32_t, int32_t, const std::string&) { return false; });
  EXPECT_EQ(l.Count(), 1);
}

TEST_F(Walk, OnEntryCountsEveryEntryAndStopsOneSearch) {
  StringList l;
  std::vector<int32_t> calls;
  const std::string searched = AddLongPathPrefix(t.path());
  ListSubdirs(searched + kSep + "*", l, true, [&](int32_t n) {
    calls.push_back(n);
    return true;
  });
  // ".", "..", three directories and one file; paths in the form searched.
  EXPECT_EQ(calls, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  // ListSubdirs does not sort, hence the sorting on both sides.
  EXPECT_EQ(Sorted(Items(l)), Sorted({searched + kSep + "a", searched + kSep + "B", searched + kSep + "c"}));

  StringList none;
  ListSubdirs(AddLongPathPrefix(t.path()) + kSep + "*", none, true, [](int32_t) { return false; });
  EXPECT_EQ(none.Count(), 0);  // false on the first call: nothing appended

  // In GetFileList a false on_entry ends only the search of one directory.
  StringList files;
  // The count starts at 1, so the callback is false at once and no subdirectory is found. The
  // start directory is still listed, because the file pass does not call on_entry.
  GetFileList("*", t.path(), files, 5, true, true, nullptr, nullptr, [](int32_t n) { return n < 1; });
  EXPECT_EQ(Items(files), std::vector<std::string>{P("top.txt")});
}

TEST_F(Walk, ListFilesInDirKeepsTheGivenForm) {
  StringList l;
  const std::string dir = AddLongPathPrefix(t.Path("a"));
  ListFilesInDir("*", dir, l, true);
  EXPECT_EQ(Items(l), std::vector<std::string>{dir + kSep + "a.txt"});
}

TEST(WalkEdges, EmptyAndMissingDirectoriesAddNothing) {
  TempDir t;
  // The last path names a file, which cannot be searched as a directory; like the missing one, it
  // must add nothing and raise no error.
  for (const std::string& d : {t.MakeDirs("empty"), t.Path("missing"), t.MakeFile("file")}) {
    StringList l;
    GetDirList(d, l, true, 5);
    GetFileList("*", d, l, 5, true, true);
    EXPECT_EQ(l.Count(), 0) << d;
  }
}

TEST(WalkEdges, HiddenAndSystemEntriesCountLikeAnyOther) {
  if (!platform::kHasSpecialAttributes) GTEST_SKIP() << "no hidden or system attributes on this platform";
  TempDir t;
  std::string d = t.MakeDirs("hidden");
  std::string f = t.MakeFile("system.txt");
  ASSERT_TRUE(
      platform::SetAttributes(AddLongPathPrefix(d), platform::kAttrDirectory | platform::kAttrHidden));
  ASSERT_TRUE(platform::SetAttributes(AddLongPathPrefix(f), platform::kAttrSystem | platform::kAttrHidden));
  StringList dirs, files;
  GetDirList(t.path(), dirs, true, 0);
  GetFileList("*", t.path(), files, 0, true, true);
  EXPECT_EQ(Items(dirs), std::vector<std::string>{d});
  EXPECT_EQ(Items(files), std::vector<std::string>{f});
  platform::SetAttributes(AddLongPathPrefix(f), 0x80);
}

TEST(WalkEdges, FileSystemRootEntriesHaveOneSeparator) {
  std::string root = platform::ExpandPath(kSep).value();
  StringList l;
  GetDirList(root, l, true, 0);
  ASSERT_GT(l.Count(), 0);
  std::string base = root;
  // A root of "/" becomes an empty base, so the expected start is a single "/"; without this step
  // it would be "//".
  if (base.back() == platform::kPathSep) base.pop_back();
  for (const auto& p : l.Items()) {
    // Searching backwards from position 0 can match just at the start, which makes this a prefix
    // test.
    EXPECT_EQ(p.rfind(base + kSep, 0), 0u) << p;
    EXPECT_EQ(p.find(kSep + kSep), std::string::npos) << p;
  }
}

}  // namespace
