// The removal run with settings given directly and the output captured.
#include "app/removal_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/app_params.h"
#include "fileutils/dir_enum.h"
#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

// Captures the output; `on_write` sees each piece as it is written, which
// lets a test change the tree at an exact point of the run.
struct CaptureSink : platform::OutputSink {
  // Pieces add up here across runs, so a test that runs twice clears it before it compares the
  // second report.
  std::string text;
  std::function<void(const std::string&)> on_write;
  // With -1 no write fails, since the count of writes starts at 0 and only goes up.
  int fail_on_write = -1;  // 0-based index of a write that fails
  int writes = 0;
  void Write(std::string_view t) override {
    // The count goes up even for the write that throws, so just one write fails and later ones,
    // such as the summary's, get through. The failed piece reaches neither `text` nor `on_write`.
    if (writes++ == fail_on_write) throw platform::OutputError("disk full");
    text += t;
    // The hook runs inside the write, after the piece is stored: whatever it does to the tree is
    // done before the run gets control back.
    if (on_write) on_write(std::string(t));
  }
  void Flush() override {}
  void FlushIfInteractive() override {}
};

// The sink, the exit code and AppParams are global to the process, so each test sets them anew and
// none depends on what an earlier test left.
class RemovalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetOutputSinkForTesting(&sink);
    SetExitCode(0);
    AppParams = TAppParams{};
    AppParams.RecurseDepth = DefaultRecurseDepth;
    AppParams.RemoveSpecialDirs = true;
    AppParams.Directory = t.path();
  }
  // The sink is a member of the fixture and dies with it, so the global pointer to it has to go
  // first.
  void TearDown() override { platform::SetOutputSinkForTesting(nullptr); }

  // The expected report: lines joined with the platform's line break.
  static std::string Lines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto& l : lines) out += l + std::string(platform::kLineBreak);
    return out;
  }
  // This is the whole line; the run writes it in several pieces, so hooks look for the path within
  // a piece and not for this text.
  std::string Attempt(const std::string& rel, const char* outcome = "OK") const {
    return "Removing directory: \"" + t.Path(rel) + "\" ... " + outcome;
  }

  TempDir t;
  CaptureSink sink;
};

TEST_F(RemovalRun, MainDirectoryGoesLastWhenAsked) {
  t.MakeDirs("a/b");
  AppParams.RemoveMainDir = true;
  RemoveEmptyDirs();
  // Each directory is empty only because the one before it has gone: a/b, then a, then the main
  // directory, which makes the count 3.
  EXPECT_EQ(sink.text, Lines({Attempt("a/b"), Attempt("a"), "Removing directory: \"" + t.path() + "\" ... OK", "",
                              "All directories: 3", "Empty directories: 3", "Removed directories: 3"}));
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_FALSE(platform::IsExistingDir(AddLongPathPrefix(t.path())));
}

TEST_F(RemovalRun, MainDirectoryWithoutSubdirectories) {
  RemoveEmptyDirs();
  // The main directory is not counted unless its removal is asked for, and without an attempt the
  // summary has no empty line before it.
  EXPECT_EQ(sink.text, Lines({"All directories: 0", "Empty directories: 0", "Removed directories: 0"}));

  sink.text.clear();
  AppParams.RemoveMainDir = true;
  RemoveEmptyDirs();
  EXPECT_EQ(sink.text, Lines({"Removing directory: \"" + t.path() + "\" ... OK", "", "All directories: 1",
                              "Empty directories: 1", "Removed directories: 1"}));
}

TEST_F(RemovalRun, MainDirectoryHoldingAFileStays) {
  t.MakeFile("keep");
  AppParams.RemoveMainDir = true;
  RemoveEmptyDirs();
  // The main directory counts among all directories, but the file keeps it from counting as empty,
  // so no attempt is reported.
  EXPECT_EQ(sink.text, Lines({"All directories: 1", "Empty directories: 0", "Removed directories: 0"}));
  EXPECT_TRUE(t.Exists("keep"));
}

TEST_F(RemovalRun, DepthLimitsWhatIsListed) {
  t.MakeDirs("a/b/c");
  // Depth 0 gives the same result as 1: only a is listed, and it stays because it holds b.
  for (int32_t depth : {0, 1}) {
    sink.text.clear();
    AppParams.RecurseDepth = depth;
    RemoveEmptyDirs();
    EXPECT_EQ(sink.text, Lines({"All directories: 1", "Empty directories: 0", "Removed directories: 0"}));
  }
  sink.text.clear();
  AppParams.RecurseDepth = 2;
  RemoveEmptyDirs();  // c is not listed, so b holds it and stays
  EXPECT_EQ(sink.text, Lines({"All directories: 2", "Empty directories: 0", "Removed directories: 0"}));
  EXPECT_TRUE(t.Exists("a/b/c"));
}

TEST_F(RemovalRun, DirectoryThatVanishesBeforeItsTurnIsReportedOk) {
  t.MakeDirs("a");
  t.MakeDirs("z");
  // z goes first; while its line is written, someone else removes a.
  sink.on_write = [&](const std::string& piece) {
    if (piece.find(t.Path("z")) != std::string::npos) std::filesystem::remove(t.Path("a"));
  };
  RemoveEmptyDirs();
  // A directory already gone at its removal counts as both empty and removed, with no error.
  EXPECT_EQ(sink.text, Lines({Attempt("z"), Attempt("a"), "", "All directories: 2", "Empty directories: 2",
                              "Removed directories: 2"}));
}

TEST_F(RemovalRun, DirectoryThatGainsAFileIsReportedFailedAndKept) {
  t.MakeDirs("a");
  t.MakeDirs("b/c");
  t.MakeFile("b/file");
  sink.on_write = [&](const std::string& piece) {
    if (piece.find(t.Path("a")) != std::string::npos) t.MakeFile("a/new");
  };
  RemoveEmptyDirs();
  // All three directories are counted, but b holds a file and gets no attempt. The failed a still
  // counts as empty, so there are 2 empty and 1 removed.
  EXPECT_EQ(sink.text, Lines({Attempt("b/c"), Attempt("a", "FAILED"), "", "All directories: 3",
                              "Empty directories: 2", "Removed directories: 1", "Errors: 1"}));
  EXPECT_EQ(ExitCode(), 1);
  EXPECT_TRUE(t.Exists("a/new"));
}

TEST_F(RemovalRun, OnlyFailuresMeanNoEmptyLine) {
  t.MakeDirs("a");
  sink.on_write = [&](const std::string& piece) {
    if (piece.find(t.Path("a")) != std::string::npos) t.MakeFile("a/new");
  };
  RemoveEmptyDirs();
  // The empty line before the summary depends on a removal that succeeded; a failed attempt alone
  // does not bring it.
  EXPECT_EQ(sink.text, Lines({Attempt("a", "FAILED"), "All directories: 1", "Empty directories: 1",
                              "Removed directories: 0", "Errors: 1"}));
  EXPECT_EQ(ExitCode(), 1);
}

TEST_F(RemovalRun, WriteFailureEndsTheWalkAfterTheSummary) {
  t.MakeDirs("a");
  t.MakeDirs("b");
  sink.fail_on_write = 3;  // the second attempt's first piece
  EXPECT_THROW(RemoveEmptyDirs(), platform::OutputError);
  // Directory a is counted as empty before its line is written, hence 2 empty but 1 removed. The
  // failed write adds no error to the counts.
  EXPECT_EQ(sink.text, Lines({Attempt("b"), "", "All directories: 2", "Empty directories: 2",
                              "Removed directories: 1"}));
  // The line's first piece is written before the removal, so a failure there leaves the directory
  // in place.
  EXPECT_TRUE(t.Exists("a"));
}

TEST_F(RemovalRun, FilesAndHiddenContentKeepTheirParents) {
  t.MakeFile("f/only-file");
  t.MakeDirs("h/hidden-empty");
  if (platform::kHasSpecialAttributes) {
    platform::SetAttributes(AddLongPathPrefix(t.Path("h/hidden-empty")),
                            platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem);
    platform::SetAttributes(AddLongPathPrefix(t.Path("f/only-file")), platform::kAttrHidden | platform::kAttrSystem);
  }
  RemoveEmptyDirs();
  // The expected report is the same with or without the attributes: f stays for its file, while h
  // goes once hidden-empty has gone.
  EXPECT_EQ(sink.text, Lines({Attempt("h/hidden-empty"), Attempt("h"), "", "All directories: 3",
                              "Empty directories: 2", "Removed directories: 2"}));
  EXPECT_TRUE(t.Exists("f/only-file"));
  if (platform::kHasSpecialAttributes) platform::SetAttributes(AddLongPathPrefix(t.Path("f/only-file")), 0x80);
}

TEST_F(RemovalRun, AttributesOfADirectoryThatStaysAreRestored) {
  if (!platform::kHasSpecialAttributes) GTEST_SKIP() << "no read-only, hidden or system attributes here";
  const std::string d = AddLongPathPrefix(t.MakeDirs("special"));
  const uint32_t attr = platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem;
  ASSERT_TRUE(platform::SetAttributes(d, attr));
  // The new file makes the removal fail, so the directory is still there to have its attributes
  // compared.
  sink.on_write = [&](const std::string& piece) {
    if (piece.find("special") != std::string::npos) t.MakeFile("special/new");
  };
  RemoveEmptyDirs();
  EXPECT_NE(sink.text.find("... FAILED"), std::string::npos);
  // Only the low three bits are compared; a difference in any other attribute does not fail the
  // test.
  EXPECT_EQ(platform::GetAttributes(d) & 0x7, attr & 0x7);
}

TEST_F(RemovalRun, KeepSpecialDirsLeavesAttributesAlone) {
  if (!platform::kHasSpecialAttributes) GTEST_SKIP() << "no read-only, hidden or system attributes here";
  const std::string d = AddLongPathPrefix(t.MakeDirs("hidden"));
  ASSERT_TRUE(platform::SetAttributes(d, platform::kAttrDirectory | platform::kAttrHidden));
  AppParams.RemoveSpecialDirs = false;
  RemoveEmptyDirs();
  // Whether the platform removes it is its own decision; if it stays, it is unchanged.
  if (platform::IsExistingDir(d)) EXPECT_TRUE(platform::GetAttributes(d) & platform::kAttrHidden);
}

TEST(CountDirEntries, CountsFilesAndSubdirectories) {
  TempDir t;
  t.MakeFile("f1");
  t.MakeFile("f2");
  t.MakeDirs("d/deeper");
  // The two files and d make 3; d/deeper is not counted, as the count covers one level only.
  EXPECT_EQ(CountDirEntries(t.path()), 3);
  EXPECT_EQ(CountDirEntries(t.Path("d/deeper")), 0);
  // A missing directory gives 0, just as an empty one does, so the count alone cannot tell them
  // apart.
  EXPECT_EQ(CountDirEntries(t.Path("missing")), 0);
}

}  // namespace
