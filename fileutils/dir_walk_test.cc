// The contract between the level-by-level walk and its sink: what Found and
// Searched are told, in which form, and how a sink stops the walk.
#include "fileutils/dir_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fileutils/dir_enum.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

// Keeps everything the walk reports. A record is an index into found, so items must not be moved
// or removed while a walk runs.
struct RecordingSink : DirWalkSink {
  struct Seen {
    std::string path;
    int32_t parent;
  };
  std::vector<Seen> found;
  std::vector<std::pair<int32_t, int32_t>> searched;  // record, entries
  // The default of -1 equals no record, so such a sink lets the walk run to its end.
  int32_t stop_after = -1;                            // Found returns false on this call
  Form form = Form::Listing;

  Form PathForm() const override { return form; }
  bool Found(const std::string& path, uint32_t, int32_t parent, int32_t& record) override {
    // Taken before the push, so the first find gets record 0.
    record = static_cast<int32_t>(found.size());
    found.push_back({path, parent});
    // The find that stops the walk has been stored by now and counts in found.
    return record != stop_after;
  }
  std::string PathOf(int32_t record) const override { return found[record].path; }
  void Searched(int32_t record, int32_t entries) override { searched.emplace_back(record, entries); }

  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const Seen& s : found) out.push_back(s.path);
    // The order within a level is up to the platform, so paths are compared sorted by byte value.
    std::sort(out.begin(), out.end());
    return out;
  }
};

class WalkSink : public ::testing::Test {
 protected:
  // The start directory holds a and d, a holds b and two files, and b holds the empty directory c.
  void SetUp() override {
    t.MakeDirs("a/b/c");
    t.MakeDirs("d");
    t.MakeFile("a/f1");
    t.MakeFile("a/f2");
  }
  bool Walk(RecordingSink& sink, int32_t depth) {
    // WalkDirTree wants its start without a trailing separator and in the form the platform
    // searches; LongBase gives both.
    return WalkDirTree(LongBase(t.path()), sink, true, depth, nullptr);
  }
  TempDir t;
};

TEST_F(WalkSink, FoundAndSearchedByLevel) {
  struct Case {
    int32_t depth;
    std::vector<std::string> paths;
    size_t searches;  // the start directory and every directory entered
  };
  // At depth 2 the start, a and d are searched, which makes 3; a/b is found on the last level and
  // not entered. Depth 9 also searches a/b and a/b/c, which makes 5.
  const std::vector<Case> cases = {
      {0, {"a", "d"}, 1},
      {1, {"a", "d"}, 1},
      {2, {"a", "a/b", "d"}, 3},
      {9, {"a", "a/b", "a/b/c", "d"}, 5},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    EXPECT_TRUE(Walk(sink, c.depth));
    std::vector<std::string> want;
    for (const auto& p : c.paths) want.push_back(t.Path(p));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sink.Paths(), want) << "depth " << c.depth;
    EXPECT_EQ(sink.searched.size(), c.searches) << "depth " << c.depth;
  }
}

TEST_F(WalkSink, ParentsAndEntryCounts) {
  RecordingSink sink;
  Walk(sink, 9);
  for (const auto& s : sink.found) {
    const std::string parent = s.parent < 0 ? t.path() : sink.found[s.parent].path;
    // The comparison takes one character more than the parent's length, so the separator after the
    // parent's path is checked too.
    EXPECT_EQ(s.path.substr(0, parent.size() + 1), parent + platform::kPathSep) << s.path;
  }
  // The start directory holds a and d; a holds b, f1 and f2.
  for (const auto& [record, entries] : sink.searched) {
    const std::string path = record < 0 ? t.path() : sink.found[record].path;
    if (path == t.path()) {
      EXPECT_EQ(entries, 2);
    } else if (path == t.Path("a")) {
      EXPECT_EQ(entries, 3);
    } else if (path == t.Path("a/b/c")) {
      // An empty directory is still reported as searched, with a count of 0.
      EXPECT_EQ(entries, 0);
    }
  }
}

TEST_F(WalkSink, FalseFromFoundStopsTheWalk) {
  RecordingSink sink;
  // Record 0 is the first find, whichever directory the platform returns first.
  sink.stop_after = 0;
  EXPECT_FALSE(Walk(sink, 9));
  EXPECT_EQ(sink.found.size(), 1u);
  // The directory whose search was stopped is not reported searched.
  EXPECT_TRUE(sink.searched.empty());
}

TEST_F(WalkSink, SinkOfTheSearchedFormGetsTheStartAsGiven) {
  RecordingSink sink;
  sink.form = DirWalkSink::Form::AsSearched;
  const std::string start = LongBase(t.path());
  WalkDirTree(start, sink, true, 1, nullptr);
  // An empty list would let the loop below pass without checking a single path.
  ASSERT_FALSE(sink.found.empty());
  // With a long-path prefix on the platform, this holds only if the found paths keep it.
  for (const auto& s : sink.found) EXPECT_EQ(s.path.substr(0, start.size()), start);
}

}  // namespace
