// A directory's turn when the disk changed after the listing read it: what
// the turn removes, keeps or reports, on the in-memory disk, each race
// played at a chosen call. Every case runs with one worker and with several.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/report/report_text.h"
#include "tests/support/fake_run.h"

namespace {

using platform::Errors;
using testing_support::DiskCall;
using testing_support::FakeRun;

using Lines = std::vector<std::string>;

struct Race {
  const char* name;
  std::function<void(FakeRun&)> set_up;  // the tree below "m", and the race
  std::function<Lines(const FakeRun&)> report;
  std::vector<std::string> left;  // the disk afterwards
  int errors;
};

std::string File(const FakeRun& r, const std::string& rel) {
  return "Removing file: \"" + r.disk.Path(rel) + "\"";
}

std::string Would(const FakeRun& r, const std::string& rel) {
  return "Would remove directory: \"" + r.disk.Path(rel) + "\"";
}

class Turn : public ::testing::TestWithParam<int> {};

TEST_P(Turn, RacesBetweenTheListingAndTheTurn) {
  const std::vector<Race> races = {
      {"content added after the listing keeps the directory",
       [](FakeRun& r) {
         r.disk.MakeDirs("m/a");
         r.disk.After(DiskCall::Read, "m/a", [&r] { r.disk.MakeFile("m/a/f"); });
       },
       [](const FakeRun&) { return Lines{}; },
       {"m/", "m/a/", "m/a/f"},
       0},
      {"another directory put in its place is left",
       [](FakeRun& r) {
         r.disk.MakeDirs("m/a");
         r.disk.Before(DiskCall::Remove, "m/a", [&r] {
           r.disk.Move("m/a", "m/old");
           r.disk.MakeDirs("m/a");
         });
       },
       [](const FakeRun& r) { return r.Failed("m/a", FakeRun::Changed()); },
       {"m/", "m/a/", "m/old/"},
       1},
      {"a link put in its place is left, and so is its target",
       [](FakeRun& r) {
         r.disk.MakeDirs("m/a");
         r.disk.MakeDirs("t");
         r.disk.Before(DiskCall::Remove, "m/a", [&r] {
           r.disk.Remove("m/a");
           r.disk.MakeLink("m/a", "t");
         });
       },
       [](const FakeRun& r) { return r.Failed("m/a", FakeRun::Changed()); },
       {"m/", "m/a -> t", "t/"},
       1},
      {"gone before its removal counts as removed",
       [](FakeRun& r) {
         r.disk.MakeDirs("m/a/b");
         r.disk.Before(DiskCall::Remove, "m/a/b", [&r] { r.disk.Remove("m/a"); });
       },
       [](const FakeRun& r) {
         return Lines{r.Removed("m/a/b"), r.Removed("m/a")};
       },
       {"m/"},
       0},
      {"a refusal of the OS is reported with its reason",
       [](FakeRun& r) {
         r.disk.MakeDirs("m/a/b");
         r.disk.Fail(DiskCall::Remove, "m/a/b", Errors().access_denied);
       },
       [](const FakeRun& r) { return r.Failed("m/a/b", FakeRun::Reason(Errors().access_denied)); },
       {"m/", "m/a/", "m/a/b/"},
       1},
      {"junk files go first, then their directory",
       [](FakeRun& r) {
         r.settings.Junk = true;
         r.disk.MakeFile("m/a/Thumbs.db");
       },
       [](const FakeRun& r) {
         return Lines{File(r, "m/a/Thumbs.db") + " ... OK", r.Removed("m/a")};
       },
       {"m/"},
       0},
      {"a junk file replaced after the listing stays, and so does its directory",
       [](FakeRun& r) {
         r.settings.Junk = true;
         r.disk.MakeFile("m/a/Thumbs.db");
         r.disk.After(DiskCall::Read, "m/a", [&r] {
           r.disk.Remove("m/a/Thumbs.db");
           r.disk.MakeFile("m/a/Thumbs.db");
         });
       },
       [](const FakeRun& r) {
         return Lines{File(r, "m/a/Thumbs.db") + " ... FAILED",
                      "The file changed during the run and was left in place.",
                      r.Attempt("m/a") + " ... FAILED",
                      FailureText(Failure(FailureKind::FileLeft), Subject::Directory)};
       },
       {"m/", "m/a/", "m/a/Thumbs.db"},
       2},
      {"a link whose target cannot be read at its turn keeps the way to it",
       [](FakeRun& r) {
         r.disk.MakeDirs("t");
         r.disk.MakeLink("m/l", "t");
         r.disk.Fail(DiskCall::Read, "t", Errors().io_error, 2);
       },
       [](const FakeRun&) { return Lines{}; },
       {"m/", "m/l -> t", "t/"},
       0},
  };
  for (const Race& race : races) {
    SCOPED_TRACE(race.name);
    FakeRun run;
    run.settings.Jobs = GetParam();
    race.set_up(run);
    EXPECT_EQ(run.Run(), race.report(run));
    EXPECT_EQ(run.disk.Tree(), race.left);
    EXPECT_EQ(run.counts.Errors, race.errors);
  }
}

// A directory the listing did not read (below the depth) is read at its
// turn, and only the one the listing saw: another one with content in its
// place is not taken for the listed one, whatever it holds.
TEST_P(Turn, ADirectoryNotReadIsOpenedOnlyAsTheListedOne) {
  FakeRun run;
  run.settings.Jobs = GetParam();
  run.settings.RecurseDepth = 1;
  run.disk.MakeDirs("m/a");
  run.disk.MakeDirs("m/b");
  run.disk.After(DiskCall::Read, "m", [&run] {
    run.disk.Move("m/a", "m/old");
    run.disk.MakeDirs("m/a");
    run.disk.MakeFile("m/a/f");
  });
  Lines expected = {run.Removed("m/b")};
  for (const std::string& l : run.Failed("m/a", FakeRun::Changed())) expected.push_back(l);
  EXPECT_EQ(run.Run(), expected);
  EXPECT_EQ(run.counts.Errors, 1);
  EXPECT_EQ(run.disk.Tree(), (Lines{"m/", "m/a/", "m/a/f", "m/old/"}));
}

// A directory moved away behind a link to it, once listed: the turns below
// it never reach it through the link, which would act outside the tree.
// With several workers, since a single one removes through the handles the
// listing kept open where those stay on their directory when it moves.
TEST(TurnLinks, ADirectoryMovedBehindALinkIsNotFollowed) {
  FakeRun run;
  run.settings.Jobs = 4;
  run.disk.MakeDirs("m/a/x");
  run.disk.MakeDirs("t");
  run.disk.After(DiskCall::Read, "m/a", [&run] {
    run.disk.Move("m/a", "t/a");
    run.disk.MakeLink("m/a", "t/a");
  });
  Lines expected = run.Failed("m/a/x", FakeRun::Changed());
  for (const std::string& l : run.Failed("m/a", FakeRun::Changed())) expected.push_back(l);
  EXPECT_EQ(run.Run(), expected);
  EXPECT_EQ(run.disk.Tree(), (Lines{"m/", "m/a -> t/a", "t/", "t/a/", "t/a/x/"}));
}

// The main directory is listed only as the object that stood at its name
// when the run looked: one put in its place meanwhile is not cleaned.
TEST(TurnLinks, AMainDirectoryReplacedWhileOpenedIsNotListed) {
  FakeRun run;
  run.disk.MakeDirs("m/a");
  run.disk.Before(DiskCall::Open, "m", [&run] {
    run.disk.Move("m", "old");
    run.disk.MakeDirs("m/b");
  });
  EXPECT_EQ(run.Run(), Lines{});
  EXPECT_EQ(run.counts.Errors, 1);
  EXPECT_EQ(run.disk.Tree(), (Lines{"m/", "m/b/", "old/", "old/a/"}));
}

// A deep tree on a disk that lets the run hold few handles: each turn
// reaches its directory again from those it holds, climbing and
// descending, and every directory goes in the run's order.
TEST_P(Turn, ADeepTreeWithFewHandles) {
  FakeRun run;
  run.settings.Jobs = GetParam();
  run.disk.LimitHandles(40);
  // A chain 30 deep, every fifth directory with an empty one beside the
  // chain ("a" comes after the chain's names in the run's order).
  std::string rel = "m";
  std::vector<std::string> with_side;
  for (int k = 0; k < 30; ++k) {
    rel += k % 2 ? "/d" : "/e";
    run.disk.MakeDirs(rel);
    if (k % 5 == 0) {
      run.disk.MakeDirs(rel + "/a");
      with_side.push_back(rel);
    }
  }
  Lines expected;
  for (std::string at = rel; at != "m"; at = at.substr(0, at.find_last_of('/'))) {
    if (std::find(with_side.begin(), with_side.end(), at) != with_side.end())
      expected.push_back(run.Removed(at + "/a"));
    expected.push_back(run.Removed(at));
  }
  EXPECT_EQ(run.Run(), expected);
  EXPECT_EQ(run.disk.Tree(), Lines{"m/"});
  EXPECT_EQ(run.counts.Errors, 0);
}

// Past the handles the run may hold, a turn climbs from the directory it
// holds to that one's parent: a directory moved out of the tree leads the
// climb elsewhere, and what it finds there is not taken for the parent.
TEST_P(Turn, AClimbFromAMovedDirectoryIsNotTakenForItsParent) {
  FakeRun run;
  run.settings.Jobs = GetParam();
  run.disk.LimitHandles(40);
  run.disk.MakeDirs("t");
  std::vector<std::string> chain = {"m"};
  for (int k = 0; k < 24; ++k) chain.push_back(chain.back() + (k % 2 ? "/d" : "/e"));
  run.disk.MakeDirs(chain.back());
  // Once the deepest directories went, one above them moves to t, under
  // the same name.
  run.disk.After(DiskCall::Remove, chain[22], [&run, &chain] { run.disk.Move(chain[21], "t/d"); });
  run.Run();
  EXPECT_EQ(run.disk.Tree(), (Lines{"m/", "t/", "t/d/"}));
  EXPECT_EQ(run.counts.Errors, 0);
}

// A preview decides from the listing and its own removals, and reads the
// disk only for what the listing did not read; where the listing could not
// read everything, the OS decides, and the preview says so.
TEST_P(Turn, APreviewJudgesFromTheListing) {
  const std::vector<Race> previews = {
      {"the listing's empty directories would go, deepest first",
       [](FakeRun& r) {
         r.disk.MakeDirs("m/a/b");
         r.disk.MakeFile("m/c/f");
       },
       [](const FakeRun& r) {
         return Lines{Would(r, "m/a/b"), Would(r, "m/a")};
       },
       {"m/", "m/a/", "m/a/b/", "m/c/", "m/c/f"},
       0},
      {"below the depth the disk is read",
       [](FakeRun& r) {
         r.settings.RecurseDepth = 1;
         r.disk.MakeDirs("m/a/b");
         r.disk.MakeDirs("m/c");
       },
       [](const FakeRun& r) { return Lines{Would(r, "m/c")}; },
       {"m/", "m/a/", "m/a/b/", "m/c/"},
       0},
      {"a directory the listing could not read whole is uncertain, and all above it",
       [](FakeRun& r) {
         r.disk.MakeDirs("m/a/b");
         r.disk.Fail(DiskCall::Read, "m/a/b", Errors().io_error, 1);
       },
       [](const FakeRun& r) {
         const std::string note =
             "Not all of its content could be read: the outcome depends on what the OS finds.";
         return Lines{Would(r, "m/a/b"), note, Would(r, "m/a"), note};
       },
       {"m/", "m/a/", "m/a/b/"},
       1},
  };
  for (const Race& p : previews) {
    SCOPED_TRACE(p.name);
    FakeRun run;
    run.settings.Jobs = GetParam();
    run.settings.DryRun = true;
    p.set_up(run);
    EXPECT_EQ(run.Run(), p.report(run));
    EXPECT_EQ(run.disk.Tree(), p.left);
    EXPECT_EQ(run.counts.Errors, p.errors);
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, Turn, ::testing::Values(1, 4));

// A second way to a directory (a link whose target the listing entered
// through its own path) is judged as the target stands at the link's turn
// in the run's order: after the target's own turn and its children's, also
// when workers take them at once.
TEST(TurnOrder, ALinkToAnEnteredDirectorySeesTheRemovalsBeforeIt) {
  FakeRun run;
  run.settings.Jobs = 4;
  // In the run's order: t/x, t, then l.
  run.disk.MakeDirs("m/t/x");
  run.disk.MakeLink("m/l", "m/t");
  // Each open of t takes a while, so that the other workers are idle and
  // take the link's turn when t's is under way; the removal of x then
  // waits a while for a read of t that the order forbids.
  run.disk.Before(
      DiskCall::Open, "m/t", [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, 0);
  run.disk.Before(DiskCall::Remove, "m/t/x", [&run] {
    for (int k = 0; k < 100 && run.disk.Calls(DiskCall::Read, "m/t") < 2; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  EXPECT_EQ(run.Run(), (Lines{run.Removed("m/t/x"), run.Removed("m/t"), run.Removed("m/l")}));
  EXPECT_EQ(run.disk.Tree(), Lines{"m/"});
}

}  // namespace
