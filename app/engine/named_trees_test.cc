// Which of the directories named on the command line get a run of their
// own, and in which order, told by identity on the in-memory disk.
#include "app/engine/named_trees.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_disk.h"

namespace {

using testing_support::FakeDisk;

struct Case {
  const char* name;
  std::vector<std::string> named;  // names on the disk
  std::vector<std::string> trees;  // the runs, in their order
};

TEST(NamedTrees, EachDirectoryIsCleanedOnceInnerTreesFirst) {
  const std::vector<Case> cases = {
      {"unrelated directories keep their order", {"q", "p"}, {"q", "p"}},
      {"one named twice is cleaned once", {"p", "p", "q"}, {"p", "q"}},
      {"a directory inside another runs before it", {"p", "p/a"}, {"p/a", "p"}},
      {"... whichever is named first", {"p/a", "p"}, {"p/a", "p"}},
      {"a link named beside its target is the target", {"lp", "p"}, {"p"}},
      {"a link named alone is cleaned as itself", {"lp", "q"}, {"lp", "q"}},
      {"a link into another named directory is that directory's", {"p", "lpa"}, {"p"}},
      {"through a link in its path it lies inside the target", {"p", "lp/a/b"}, {"lp/a/b", "p"}},
      {"a directory that cannot be read is kept in its place", {"p", "none", "q"}, {"p", "none", "q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDisk disk;
    disk.MakeDirs("p/a/b");
    disk.MakeDirs("q");
    disk.MakeLink("lp", "p");
    disk.MakeLink("lpa", "p/a");
    std::vector<std::string> named, trees;
    for (const std::string& n : c.named) named.push_back(disk.Path(n));
    for (const std::string& t : c.trees) trees.push_back(disk.Path(t));
    EXPECT_EQ(TreesToClean(named), trees);
  }
}

}  // namespace
