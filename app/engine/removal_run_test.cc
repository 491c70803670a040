// The removal run with settings given directly and the output captured.
#include "app/engine/removal_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/report/report.h"
#include "platform/platform.h"
#include "tests/support/reference_walk.h"
#include "tests/support/capture_sink.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::CaptureSink;
using testing_support::CountDirEntries;
using testing_support::RemoveEmptyDirsByReading;
using testing_support::TempDir;

// Every case runs through both walks: the one that trusts the listing and
// the one that reads each directory again at its turn.
class RemovalRun : public ::testing::TestWithParam<bool> {
 protected:
  // Captures the output from here on and points both `Directory` and the one-entry `Directories`
  // at the fresh temporary directory. The settings a test doesn't touch keep their defaults.
  void SetUp() override {
    platform::SetOutputSinkForTesting(&sink);
    settings.Directory = t.path();
    settings.Directories = {t.path()};
  }
  // The sink is a member of the fixture, so the platform must drop its pointer before the fixture
  // is destroyed.
  void TearDown() override { platform::SetOutputSinkForTesting(nullptr); }

  // A true parameter picks `RemoveEmptyDirs`, false the reference walk. When the walk throws, the
  // assignment never happens and `exit_code` keeps its old value.
  void Run() {
    exit_code = RunExitCode(GetParam() ? RemoveEmptyDirs(settings) : RemoveEmptyDirsByReading(settings));
  }

  // The expected report: lines joined with the platform's line break.
  static std::string Lines(std::initializer_list<std::string> lines) {
    // The last line gets a break too, and an empty string in the list stands for the empty line
    // before the summary.
    std::string out;
    for (const auto& l : lines) out += l + std::string(platform::kLineBreak);
    return out;
  }
  // The OS's own reason for refusing to remove a directory that holds a file.
  std::string NotEmptyReason() {
    // A real refusal in a second temporary directory supplies the text, so the expectation fits
    // whatever wording this system uses, and the tree under test gains no entry.
    TempDir other;
    other.MakeFile("full/f");
    return platform::OsErrorMessage(platform::RemoveDir(other.Path("full")));
  }
  std::string Attempt(const std::string& rel, const char* outcome = "OK") const {
    return "Removing directory: \"" + t.Path(rel) + "\" ... " + outcome;
  }

  TempDir t;
  CaptureSink sink;
  RunSettings settings;
  // A value `RunExitCode` doesn't return, so a run that never finished can't pass for one that
  // ended with 0 or 1.
  int exit_code = -1;
};

// Only a/b is empty at the start: a becomes empty once a/b is gone, and the main directory once a
// is gone. Hence three empty directories out of three, in that order.
TEST_P(RemovalRun, MainDirectoryGoesLastWhenAsked) {
  t.MakeDirs("a/b");
  settings.RemoveMainDir = true;
  Run();
  EXPECT_EQ(sink.text, Lines({Attempt("a/b"), Attempt("a"), "Removing directory: \"" + t.path() + "\" ... OK",
                              "", "All directories: 3", "Empty directories: 3", "Removed directories: 3"}));
  EXPECT_EQ(exit_code, 0);
  EXPECT_FALSE(platform::IsExistingDir(t.path()));
}

// Without `RemoveMainDir` the main directory isn't even counted, and with no attempt reported
// there is no empty line before the summary. The first run leaves the directory standing, so the
// second can remove it.
TEST_P(RemovalRun, MainDirectoryWithoutSubdirectories) {
  Run();
  EXPECT_EQ(sink.text, Lines({"All directories: 0", "Empty directories: 0", "Removed directories: 0"}));

  sink.text.clear();
  settings.RemoveMainDir = true;
  Run();
  EXPECT_EQ(sink.text, Lines({"Removing directory: \"" + t.path() + "\" ... OK", "", "All directories: 1",
                              "Empty directories: 1", "Removed directories: 1"}));
}

// The main directory counts among all directories here but not among the empty ones, and it gets
// no attempt line.
TEST_P(RemovalRun, MainDirectoryHoldingAFileStays) {
  t.MakeFile("keep");
  settings.RemoveMainDir = true;
  Run();
  EXPECT_EQ(sink.text, Lines({"All directories: 1", "Empty directories: 0", "Removed directories: 0"}));
  EXPECT_TRUE(t.Exists("keep"));
}

TEST_P(RemovalRun, DepthLimitsWhatIsListed) {
  t.MakeDirs("a/b/c");
  // Depths 0 and 1 list the same single level: a alone, which holds b and so stays. Nothing is
  // removed, so the same tree serves all three runs.
  for (int32_t depth : {0, 1}) {
    sink.text.clear();
    settings.RecurseDepth = depth;
    Run();
    EXPECT_EQ(sink.text, Lines({"All directories: 1", "Empty directories: 0", "Removed directories: 0"}));
  }
  sink.text.clear();
  settings.RecurseDepth = 2;
  Run();  // c is not listed, so b holds it and stays
  EXPECT_EQ(sink.text, Lines({"All directories: 2", "Empty directories: 0", "Removed directories: 0"}));
  EXPECT_TRUE(t.Exists("a/b/c"));
}

// Finding nothing left to remove counts as success: a is included in both the empty and the
// removed directories.
TEST_P(RemovalRun, DirectoryThatVanishesBeforeItsTurnIsReportedOk) {
  t.MakeDirs("a");
  t.MakeDirs("z");
  // z goes first; while its line is written, someone else removes a.
  sink.on_write = [&](const std::string& piece) {
    if (piece.find(t.Path("z")) != std::string::npos) std::filesystem::remove(t.Path("a"));
  };
  Run();
  EXPECT_EQ(sink.text, Lines({Attempt("z"), Attempt("a"), "", "All directories: 2", "Empty directories: 2",
                              "Removed directories: 2"}));
}

// Here the file is there before a is judged, so a is passed over without an attempt line or an
// error and is missing from the empty count. Compare the next test, where the file comes after the
// judgement.
TEST_P(RemovalRun, DirectoryThatGainsAFileBeforeItsTurnIsSkipped) {
  t.MakeDirs("a");
  t.MakeDirs("z");
  sink.on_write = [&](const std::string& piece) {
    if (piece.find(t.Path("z")) != std::string::npos) t.MakeFile("a/new");
  };
  Run();
  EXPECT_EQ(sink.text, Lines({Attempt("z"), "", "All directories: 2", "Empty directories: 1",
                              "Removed directories: 1"}));
  EXPECT_TRUE(t.Exists("a/new"));
}

// The file arrives while the attempt's first piece shows on a terminal,
// after the directory was judged empty: the OS refuses the removal.
TEST_P(RemovalRun, DirectoryThatGainsAFileDuringItsAttemptIsReportedFailedAndKept) {
  // On a terminal the attempt's first piece is written before the removal, which gives `on_write`
  // its moment between the judgement and the OS call.
  sink.interactive = true;
  t.MakeDirs("a");
  t.MakeDirs("b/c");
  // This file keeps b, so of a, b and b/c two are judged empty. Only b/c goes, and a makes the one
  // error.
  t.MakeFile("b/file");
  sink.on_write = [&](const std::string& piece) {
    if (piece.find(t.Path("a")) != std::string::npos) t.MakeFile("a/new");
  };
  Run();
  EXPECT_EQ(sink.text,
            Lines({Attempt("b/c"), Attempt("a", "FAILED"), NotEmptyReason(), "", "All directories: 3",
                   "Empty directories: 2", "Removed directories: 1", "Errors: 1"}));
  EXPECT_EQ(exit_code, 1);
  EXPECT_TRUE(t.Exists("a/new"));
}

// The empty line before the summary needs at least one successful attempt: the test above has one
// in b/c, while here the summary follows the reason directly.
TEST_P(RemovalRun, OnlyFailuresMeanNoEmptyLine) {
  sink.interactive = true;
  t.MakeDirs("a");
  sink.on_write = [&](const std::string& piece) {
    if (piece.find(t.Path("a")) != std::string::npos) t.MakeFile("a/new");
  };
  Run();
  EXPECT_EQ(sink.text, Lines({Attempt("a", "FAILED"), NotEmptyReason(), "All directories: 1",
                              "Empty directories: 1", "Removed directories: 0", "Errors: 1"}));
  EXPECT_EQ(exit_code, 1);
}

// The quiet and the JSON report show no attempt while it runs, on a terminal
// either, for one worker and for several.
TEST_P(RemovalRun, QuietAndJsonReportsShowNoFirstPieceOnATerminal) {
  if (!GetParam()) GTEST_SKIP() << "the reference walk writes the text report only";
  sink.interactive = true;
  for (const int32_t jobs : {1, 4}) {
    for (const bool json : {false, true}) {
      // Each pass removes a and a/b, so they are made anew for the next combination. The directory
      // keep stays because of its file, which gives three directories, two of them empty.
      t.MakeDirs("a/b");
      t.MakeFile("keep/f");
      sink.text.clear();
      settings.Jobs = jobs;
      settings.Json = json;
      settings.Quiet = !json;
      RemoveEmptyDirs(settings);
      const std::string expected =
          json ? Lines({"{\"type\": \"header\", \"version\": 1}",
                        "{\"type\": \"attempt\", " + JsonPathMembers(t.Path("a/b")) +
                            ", \"result\": \"removed\"}",
                        "{\"type\": \"attempt\", " + JsonPathMembers(t.Path("a")) +
                            ", \"result\": \"removed\"}",
                        "{\"type\": \"summary\", \"all\": 3, \"empty\": 2, \"removed\": 2, \"errors\": 0, "
                        "\"interrupted\": false}"})
               : Lines({"All directories: 3", "Empty directories: 2", "Removed directories: 2"});
      EXPECT_EQ(sink.text, expected) << "jobs " << jobs << (json ? " json" : " quiet");
      EXPECT_FALSE(t.Exists("a"));
    }
  }
}

TEST_P(RemovalRun, WriteFailureEndsTheWalkAfterATrueSummary) {
  t.MakeDirs("a");
  t.MakeDirs("b");
  // b goes first, so the failing write belongs to a. The reference walk writes before it removes:
  // a was already judged empty but still stands, hence two empty and one removed.
  sink.fail_on_write = 2;  // the second attempt's first piece
  EXPECT_THROW(Run(), platform::OutputError);
  if (GetParam()) {
    // Unwatched output follows the removal, so the summary counts a too.
    EXPECT_EQ(sink.text, Lines({Attempt("b"), "", "All directories: 2", "Empty directories: 2",
                                "Removed directories: 2"}));
  } else {
    EXPECT_EQ(sink.text, Lines({Attempt("b"), "", "All directories: 2", "Empty directories: 2",
                                "Removed directories: 1"}));
    EXPECT_TRUE(t.Exists("a"));
  }
}

// A hidden system directory is still removed with the default settings, while a hidden system file
// still counts as content and keeps f.
TEST_P(RemovalRun, FilesAndHiddenContentKeepTheirParents) {
  t.MakeFile("f/only-file");
  t.MakeDirs("h/hidden-empty");
  if (platform::kHasSpecialAttributes) {
    platform::SetAttributes(t.Path("h/hidden-empty"),
                            platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem);
    platform::SetAttributes(t.Path("f/only-file"), platform::kAttrHidden | platform::kAttrSystem);
  }
  Run();
  EXPECT_EQ(sink.text, Lines({Attempt("h/hidden-empty"), Attempt("h"), "", "All directories: 3",
                              "Empty directories: 2", "Removed directories: 2"}));
  EXPECT_TRUE(t.Exists("f/only-file"));
  if (platform::kHasSpecialAttributes) platform::SetAttributes(t.Path("f/only-file"), 0x80);
}

TEST_P(RemovalRun, AttributesOfADirectoryThatStaysAreRestored) {
  if (!platform::kHasSpecialAttributes) GTEST_SKIP() << "no read-only, hidden or system attributes here";
  sink.interactive = true;
  const std::string d = t.MakeDirs("special");
  const uint32_t attr = platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem;
  ASSERT_TRUE(platform::SetAttributes(d, attr));
  // The new file makes the removal fail after the directory was judged empty, so the run has to
  // leave the attributes as it found them.
  sink.on_write = [&](const std::string& piece) {
    if (piece.find("special") != std::string::npos) t.MakeFile("special/new");
  };
  Run();
  EXPECT_NE(sink.text.find("... FAILED"), std::string::npos);
  // Only the bits under the mask are compared, so a difference in other attribute bits doesn't
  // fail the test.
  EXPECT_EQ(platform::GetAttributes(d) & 0x7, attr & 0x7);
}

TEST_P(RemovalRun, KeepSpecialDirsKeepsThemAndWhatHoldsThem) {
  if (!platform::kHasSpecialAttributes) GTEST_SKIP() << "no read-only, hidden or system attributes here";
  const std::string d = t.MakeDirs("up/hidden");
  ASSERT_TRUE(platform::SetAttributes(d, platform::kAttrDirectory | platform::kAttrHidden));
  settings.RemoveSpecialDirs = false;
  Run();
  // Never attempted, unchanged, and its parent stays with it.
  EXPECT_EQ(sink.text.find("Removing directory"), std::string::npos) << sink.text;
  ASSERT_TRUE(platform::IsExistingDir(d));
  EXPECT_TRUE(platform::GetAttributes(d) & platform::kAttrHidden);
}

INSTANTIATE_TEST_SUITE_P(BothWalks, RemovalRun, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Listed" : "ByReading"; });

// A mixed tree built twice at the same place gives the same report from
// both walks, with and without the main directory and with a depth limit.
TEST(BothWalks, GiveTheSameReportOnAMixedTree) {
  TempDir t;
  // The seed starts over in each call, so every build gives the same tree. Both draws happen on
  // each innermost pass, whatever the first one decided, which keeps the sequence fixed.
  auto build = [&] {
    uint32_t seed = 12345;
    // The unsigned multiplication wraps by definition, so the numbers are the same on every
    // platform. The comma yields 15 bits of the new seed, 0 to 32767.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int a = 0; a < 6; ++a) {
      for (int b = 0; b < 5; ++b) {
        for (int c = 0; c < 4; ++c) {
          std::string rel = "T/n" + std::to_string(a) + "/M" + std::to_string(b) + "/x-" + std::to_string(c);
          t.MakeDirs(rel + "/e");
          if (next() % 4 == 0) t.MakeFile(rel + "/file");
          if (next() % 5 == 0) t.MakeFile("T/n" + std::to_string(a) + "/M" + std::to_string(b) + "/f");
        }
      }
    }
  };
  CaptureSink sink;
  platform::SetOutputSinkForTesting(&sink);
  for (bool main_dir : {false, true}) {
    // The tree is four levels deep below T, so 500 lists all of it. Depth 3 stops at the x-
    // directories, each of which holds an unlisted e and therefore stays.
    for (int32_t depth : {500, 3}) {
      std::string reports[2];
      for (int mode = 0; mode < 2; ++mode) {
        build();
        RunSettings settings;
        // Both walks must work at the same path, because the attempt lines they are compared by
        // contain it.
        settings.Directory = t.Path("T");
        settings.Directories = {settings.Directory};
        settings.RecurseDepth = depth;
        settings.RemoveMainDir = main_dir;
        sink.text.clear();
        mode ? RemoveEmptyDirs(settings) : RemoveEmptyDirsByReading(settings);
        reports[mode] = sink.text;
        // Clears what the walk left, so that the next build starts from nothing; a T that is
        // already gone is no error for `remove_all`.
        std::filesystem::remove_all(t.Path("T"));
      }
      EXPECT_EQ(reports[0], reports[1]) << "main dir " << main_dir << ", depth " << depth;
      // Two empty reports would also be equal, so this makes sure a summary was written at all.
      EXPECT_NE(reports[0].find("Removed directories: "), std::string::npos);
    }
  }
  // The sink is local to this test and must be detached before it goes out of scope.
  platform::SetOutputSinkForTesting(nullptr);
}

// Only direct entries count: f1, f2 and d make 3, without d/deeper. A missing directory gives 0,
// just like an empty one, so the count alone can't tell them apart.
TEST(CountDirEntries, CountsFilesAndSubdirectories) {
  TempDir t;
  t.MakeFile("f1");
  t.MakeFile("f2");
  t.MakeDirs("d/deeper");
  EXPECT_EQ(CountDirEntries(t.path()), 3);
  EXPECT_EQ(CountDirEntries(t.Path("d/deeper")), 0);
  EXPECT_EQ(CountDirEntries(t.Path("missing")), 0);
}

}  // namespace
