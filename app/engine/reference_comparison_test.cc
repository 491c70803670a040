// The removal run with one worker thread and with eight gives exactly the
// report, exit code and end state of the reference walk that reads every
// directory again at its turn, on trees whose sorted order interleaves
// sibling subtrees and on trees with links, refusals, the main directory,
// hidden directories and a depth limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/engine/run_settings.h"
#include "app/engine/removal_run.h"
#include "platform/platform.h"
#include "tests/support/capture_sink.h"
#include "tests/support/reference_walk.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CaptureSink;
using testing_support::RemoveEmptyDirsByReading;
using testing_support::TempDir;

constexpr bool kWindows = platform::kPathSep == '\\';

fs::path FromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string ToUtf8(const fs::path& p) {
  std::u8string u = p.generic_u8string();
  return std::string(u.begin(), u.end());
}

// Entries as the black-box suites write them: "x/" a directory, "x -> t" a
// link to the directory t (relative to the link's own directory), anything
// else a file.
using Entries = std::vector<std::string>;

// Names whose path order puts a sibling between a directory and its
// children ("a", "a b", "a-b", "a.b", "a/x" on Linux; Windows' word sort
// moves "a-b" next to "ab").
const std::vector<std::string> kTangled = {"a", "a b", "a-b", "a.b", "ab"};

Entries TangledTree() {
  Entries e;
  for (size_t i = 0; i < kTangled.size(); ++i) {
    for (size_t j = 0; j < kTangled.size(); ++j) {
      const std::string base = kTangled[i] + "/" + kTangled[j];
      e.push_back(base + "/x/");
      if ((i + j) % 3 == 0) e.push_back(base + "/keep");
      if (j % 2) e.push_back(base + "/" + kTangled[i] + "/" + kTangled[j] + "/");
    }
    e.push_back(kTangled[i] + "/e/");
  }
  return e;
}

// Some 2,000 directories of random fan-out, a fifth of them holding a file.
Entries LargeTree() {
  uint32_t seed = 20240601;
  auto next = [&](uint32_t n) { return (seed = seed * 1103515245u + 12345u, (seed >> 8) % n); };
  Entries e;
  std::vector<std::string> frontier = {""};
  for (size_t at = 0; at < frontier.size() && frontier.size() < 2000; ++at) {
    const uint32_t kids = at < 30 ? 2 + next(6) : next(4);
    for (uint32_t k = 0; k < kids; ++k) {
      const std::string dir = frontier[at] + kTangled[next(5)] + std::to_string(k) + "/";
      e.push_back(dir);
      frontier.push_back(dir);
      if (next(5) == 0) e.push_back(dir + "keep");
    }
  }
  return e;
}

class ReferenceComparison : public ::testing::Test {
 protected:
  struct Outcome {
    std::string report;
    int exit_code;
    std::vector<std::string> end_state;
  };

  void SetUp() override { platform::SetOutputSinkForTesting(&sink); }
  void TearDown() override {
    if (undo) undo();
    platform::SetOutputSinkForTesting(nullptr);
  }

  std::string Root() const { return t.Path("tree"); }

  // Writes `entries` below tree/ (and `outside` below outside/), after
  // removing whatever an earlier run left.
  void Build(const Entries& entries, const Entries& outside) {
    if (undo) undo();
    for (const char* top : {"tree", "outside"}) fs::remove_all(FromUtf8(t.Path(top)));
    t.MakeDirs("tree");
    for (const auto& [top, list] : {std::pair{"tree", &entries}, std::pair{"outside", &outside}}) {
      for (const std::string& item : *list) {
        const std::string rel = std::string(top) + "/" + item;
        if (const size_t arrow = rel.find(" -> "); arrow != std::string::npos) {
          const fs::path link = FromUtf8(t.Path(rel.substr(0, arrow)));
          fs::create_directories(link.parent_path());
          fs::create_directory_symlink(FromUtf8(rel.substr(arrow + 4)).make_preferred(), link);
        } else if (rel.back() == '/') {
          t.MakeDirs(rel.substr(0, rel.size() - 1));
        } else {
          t.MakeFile(rel);
        }
      }
    }
    if (prepare) prepare();
  }

  std::vector<std::string> EndState() const {
    std::vector<std::string> out;
    const fs::path base = FromUtf8(t.path());
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
      std::string rel = ToUtf8(fs::relative(it->path(), base));
      if (it->is_symlink()) {
        rel += " -> " + ToUtf8(fs::read_symlink(it->path()));
      } else if (it->is_directory()) {
        rel += "/";
      }
      out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  Outcome RunOnce(const Entries& entries, const Entries& outside, int32_t jobs) {
    Build(entries, outside);
    sink.text.clear();
    RunSettings run = settings;
    run.Directory = Root();
    run.Directories = {run.Directory};
    run.Jobs = std::max(jobs, 1);
    const RunCounts counts = jobs == 0 ? RemoveEmptyDirsByReading(run) : RemoveEmptyDirs(run);
    return {sink.text, RunExitCode(counts), EndState()};
  }

  // The reference walk (Jobs 0 here), then the listed walk on one thread
  // and on eight; returns the reference's outcome.
  Outcome ExpectSameAsReference(const Entries& entries, const Entries& outside = {}) {
    Outcome reference = RunOnce(entries, outside, 0);
    for (int32_t jobs : {1, 8}) {
      const Outcome o = RunOnce(entries, outside, jobs);
      EXPECT_EQ(o.report, reference.report) << "Jobs = " << jobs;
      EXPECT_EQ(o.exit_code, reference.exit_code) << "Jobs = " << jobs;
      EXPECT_EQ(o.end_state, reference.end_state) << "Jobs = " << jobs;
    }
    EXPECT_NE(reference.report.find("Removed directories: "), std::string::npos);
    return reference;
  }

  RunSettings settings;
  std::function<void()> prepare;  // runs after each build
  std::function<void()> undo;     // runs before each build and at the end
  TempDir t;
  CaptureSink sink;
};

TEST_F(ReferenceComparison, NamesWhoseOrderInterleavesSiblingSubtrees) {
  const Outcome o = ExpectSameAsReference(TangledTree());
  EXPECT_NE(o.report.find("... OK"), std::string::npos);
}

TEST_F(ReferenceComparison, NamesThatDifferOnlyInCase) {
  if (kWindows) GTEST_SKIP() << "Windows names that differ only in case are one name";
  const Outcome o = ExpectSameAsReference(
      {"A/x/", "a/x/", "A/y/keep", "a/Y/", "a/y/z/", "B/", "b/c/", "b/C/keep", "a-/", "a /x/"});
  EXPECT_NE(o.report.find("... OK"), std::string::npos);
}

TEST_F(ReferenceComparison, LinksToDirectoriesOutsideTheTree) {
  const Entries tree = {"l1 -> ../outside/ext", "d/l2 -> ../../outside/full", "d/e/", "k/f", "m/x/"};
  const Entries outside = {"ext/", "ext/sub/", "full/f", "full/e/"};
  try {
    Build(tree, outside);
  } catch (const fs::filesystem_error& e) {
    GTEST_SKIP() << "links to directories cannot be made here: " << e.what();
  }
  ExpectSameAsReference(tree, outside);
}

TEST_F(ReferenceComparison, ImmutableParent) {
  const std::string imm = t.Path("tree/imm");
  auto chattr = [imm](const char* flag) {
    return std::system(("chattr " + std::string(flag) + " '" + imm + "' 2>/dev/null").c_str()) == 0;
  };
  t.MakeDirs("tree/imm");
  if (kWindows || !chattr("+i")) GTEST_SKIP() << "the immutable flag needs root and chattr on Linux";
  chattr("-i");
  prepare = [chattr] { chattr("+i"); };
  undo = [imm, chattr] {
    if (fs::exists(FromUtf8(imm))) chattr("-i");
  };
  const Outcome o = ExpectSameAsReference({"imm/e/", "imm/f", "imm/s/t/", "a/e/", "z/e/"});
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_NE(o.report.find("... FAILED"), std::string::npos);
}

TEST_F(ReferenceComparison, UnreadableDirectory) {
  const std::string locked = t.Path("tree/locked");
  prepare = [locked] { fs::permissions(FromUtf8(locked), fs::perms::none); };
  undo = [locked] {
    std::error_code ec;
    fs::permissions(FromUtf8(locked), fs::perms::owner_all, ec);
  };
  Build({"locked/f", "locked/sub/"}, {});
  std::error_code ec;
  fs::directory_iterator probe(FromUtf8(locked), ec);
  if (!ec) GTEST_SKIP() << "this user reads a directory whatever its mode (root, or Windows)";
  const Outcome o = ExpectSameAsReference({"locked/f", "locked/sub/", "a/e/", "a b/e/", "a-b/e/", "z/"});
  EXPECT_EQ(o.exit_code, 1);
}

TEST_F(ReferenceComparison, MainDirectoryHiddenDirectoriesAndDepth) {
  const Entries empty = {"x/y/", "x/z/", ".h/", ".h/e/", "w/.v/"};
  Entries with_file = empty;
  with_file.push_back("w/keep");
  prepare = [this] {
    if (!platform::kHasSpecialAttributes) return;
    for (const char* rel : {"tree/.h", "tree/w/.v"}) {
      platform::SetAttributes(t.Path(rel), platform::kAttrDirectory | platform::kAttrHidden);
    }
  };
  struct Case {
    const Entries* entries;
    bool main_dir, keep_special;
    int32_t depth;
  };
  const Entries tangled = TangledTree();
  for (const Case& c :
       {Case{&empty, true, false, kDefaultRecurseDepth}, Case{&empty, false, true, kDefaultRecurseDepth},
        Case{&empty, true, true, kDefaultRecurseDepth}, Case{&with_file, true, false, kDefaultRecurseDepth},
        Case{&tangled, false, false, 2}, Case{&tangled, true, false, 1}}) {
    SCOPED_TRACE(::testing::Message()
                 << "-d " << c.main_dir << ", -k " << c.keep_special << ", depth " << c.depth);
    settings.RemoveMainDir = c.main_dir;
    settings.RemoveSpecialDirs = !c.keep_special;
    settings.RecurseDepth = c.depth;
    ExpectSameAsReference(*c.entries);
  }
}

// What a mask excludes stays with everything above it, under any case of
// its name, and as the main directory, which -d then keeps.
TEST_F(ReferenceComparison, ExclusionMasks) {
  struct Case {
    Entries entries;
    std::vector<std::string> masks;
    bool main_dir;
    std::string kept;  // left in place by the masks alone
  };
  const std::vector<Case> cases = {
      {{"a/.git/", "a/.git/e/", "a/b/e/", ".GIT/x/", "c/node_modules/d/", "c/e/", "e/"},
       {".git", "node_*"},
       false,
       "tree/a/.git/e/"},
      {{"x/y/", "z/"}, {"tr?e"}, true, "tree/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.masks.front());
    settings.ExcludeMasks = c.masks;
    settings.RemoveMainDir = c.main_dir;
    const Outcome o = ExpectSameAsReference(c.entries);
    EXPECT_NE(std::find(o.end_state.begin(), o.end_state.end(), c.kept), o.end_state.end());
    EXPECT_NE(o.report.find("... OK"), std::string::npos);
  }
}

// A link to an excluded directory, or to one below it, stays, and the run
// does not enter it.
TEST_F(ReferenceComparison, LinksIntoExcludedDirectories) {
  const Entries tree = {"ex/", "ex/sub/", "l -> ex", "d/m -> ../ex/sub", "k/e/"};
  try {
    Build(tree, {});
  } catch (const fs::filesystem_error& e) {
    GTEST_SKIP() << "links to directories cannot be made here: " << e.what();
  }
  settings.ExcludeMasks = {"ex"};
  const Outcome o = ExpectSameAsReference(tree);
  EXPECT_NE(std::find(o.end_state.begin(), o.end_state.end(), "tree/ex/sub/"), o.end_state.end());
  for (const char* link : {"tree/l", "tree/d/m"}) EXPECT_TRUE(fs::is_symlink(FromUtf8(t.Path(link)))) << link;
}

TEST_F(ReferenceComparison, LargeTree) {
  const Outcome o = ExpectSameAsReference(LargeTree());
  EXPECT_EQ(o.exit_code, 0);
}

}  // namespace
