// What the listing enters, keeps and leaves to the disk, as a run on the
// in-memory disk shows it: links, exclusions, other file systems, the
// depth, young directories and failed reads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/fake_run.h"

namespace {

using platform::Errors;
using testing_support::DiskCall;
using testing_support::FakeRun;

using Lines = std::vector<std::string>;

// One scenario, run on a fresh fake disk: `report` gives the lines the run must return and `left`
// the full tree afterwards, so a wrong removal shows even when the report looks right.
struct Case {
  const char* name;
  std::function<void(FakeRun&)> set_up;  // the tree below "m" and the settings
  std::function<Lines(const FakeRun&)> report;
  Lines left;  // the disk afterwards
  int errors = 0;
};

// The parameter is the number of jobs.
class Listing : public ::testing::TestWithParam<int> {};

TEST_P(Listing, WhatTheListingLeavesAlone) {
  const std::vector<Case> cases = {
      {"a link is followed and removed when what it leads to is empty",
       [](FakeRun& r) {
         // The target lies outside "m", so it survives although it is empty; only the link goes.
         r.disk.MakeDirs("t");
         r.disk.MakeLink("m/l", "t");
       },
       [](const FakeRun& r) { return Lines{r.Removed("m/l")}; },
       {"m/", "t/"}},
      {"another user's link is content, never followed",
       [](FakeRun& r) {
         r.disk.MakeDirs("t");
         r.disk.MakeLink("m/a/l", "t", false);
       },
       [](const FakeRun&) { return Lines{}; },
       {"m/", "m/a/", "m/a/l -> t", "t/"}},
      {"without following links a link is content",
       [](FakeRun& r) {
         r.settings.FollowLinks = false;
         r.disk.MakeDirs("t");
         r.disk.MakeLink("m/a/l", "t");
       },
       [](const FakeRun&) { return Lines{}; },
       {"m/", "m/a/", "m/a/l -> t", "t/"}},
      {"an excluded name is kept, and so is a link into it",
       [](FakeRun& r) {
         r.settings.ExcludeMasks = {"keep"};
         r.disk.MakeDirs("m/keep/x");
         // The link leads below the excluded directory, not to it, so the exclusion has to cover
         // the whole subtree of "m/keep".
         r.disk.MakeLink("m/b/l", "m/keep/x");
       },
       [](const FakeRun&) { return Lines{}; },
       {"m/", "m/b/", "m/b/l -> m/keep/x", "m/keep/", "m/keep/x/"}},
      {"another file system is left under --one-file-system",
       [](FakeRun& r) {
         r.settings.OneFileSystem = true;
         r.disk.MakeDirs("m/a/mnt", 2);
         r.disk.MakeDirs("m/a/mnt/sub");
         // An empty sibling on the main file system shows that the run still removes elsewhere,
         // while "m/a" stays because of the mount inside it.
         r.disk.MakeDirs("m/b");
       },
       [](const FakeRun& r) { return Lines{r.Removed("m/b")}; },
       {"m/", "m/a/", "m/a/mnt/", "m/a/mnt/sub/"}},
      {"the root of another file system is attempted and refused",
       [](FakeRun& r) { r.disk.MakeDirs("m/mnt", 2); },
       [](const FakeRun& r) { return r.Failed("m/mnt", FakeRun::Reason(Errors().busy)); },
       {"m/", "m/mnt/"},
       1},
      {"below the depth the disk decides at the turn",
       [](FakeRun& r) {
         // Depth 1 lists "m/a" and "m/c" but not "m/a/b", so both look empty to the listing. Only
         // "m/c" really is; "m/a" stays, and this counts as no error.
         r.settings.RecurseDepth = 1;
         r.disk.MakeDirs("m/a/b");
         r.disk.MakeDirs("m/c");
       },
       [](const FakeRun& r) { return Lines{r.Removed("m/c")}; },
       {"m/", "m/a/", "m/a/b/"}},
      {"a directory changed within the minimum age stays, and all above it",
       [](FakeRun& r) {
         // One hour in nanoseconds. The cast comes first because 3600 * 1000000000 does not fit in
         // 32 bits.
         r.settings.MinAge = platform::FileTime{3600} * 1000000000;
         r.disk.MakeDirs("m/a/young");
         r.disk.MakeDirs("m/old");
         r.disk.SetModified("m/a/young", std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
       },
       [](const FakeRun& r) { return Lines{r.Removed("m/old")}; },
       {"m/", "m/a/", "m/a/young/"}},
      {"a failed read is an error, and the OS decides the directory",
       [](FakeRun& r) {
         r.disk.MakeDirs("m/a/b");
         // Two errors follow: the failed read itself, and the removal of "m/a" that is refused
         // because "b" is still inside.
         r.disk.Fail(DiskCall::Read, "m/a", Errors().io_error);
       },
       [](const FakeRun& r) { return r.Failed("m/a", FakeRun::Reason(Errors().not_empty)); },
       {"m/", "m/a/", "m/a/b/"},
       2},
      {"a link back to a directory above it is not entered again",
       [](FakeRun& r) {
         r.disk.MakeDirs("m/a/b");
         // The link stays as content of "b", which keeps "b" and then "a" from being empty.
         r.disk.MakeLink("m/a/b/up", "m/a");
       },
       [](const FakeRun&) { return Lines{}; },
       {"m/", "m/a/", "m/a/b/", "m/a/b/up -> m/a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun run;
    run.settings.Jobs = GetParam();
    // The main directory exists before the case adds to it, and the job count is set before the
    // case changes other settings.
    run.disk.MakeDirs("m");
    c.set_up(run);
    // The run has to come before the two checks below, which look at the disk and the counts it
    // leaves.
    EXPECT_EQ(run.Run(), c.report(run));
    EXPECT_EQ(run.disk.Tree(), c.left);
    EXPECT_EQ(run.counts.Errors, c.errors);
  }
}

// A run that stays on one file system never reads another one, not even
// to look at what it holds.
TEST_P(Listing, AnotherFileSystemIsNeverRead) {
  FakeRun run;
  run.settings.Jobs = GetParam();
  run.settings.OneFileSystem = true;
  run.disk.MakeDirs("m/mnt", 2);
  run.disk.MakeDirs("m/mnt/sub");
  run.Run();
  // The tree alone could not prove this, since a directory that was read and then kept would look
  // the same.
  EXPECT_EQ(run.disk.Calls(DiskCall::Read, "m/mnt"), 0);
  EXPECT_EQ(run.disk.Tree(), (Lines{"m/", "m/mnt/", "m/mnt/sub/"}));
}

// Each test runs with one job and with four, and must give the same report and the same disk.
INSTANTIATE_TEST_SUITE_P(Workers, Listing, ::testing::Values(1, 4));

}  // namespace
