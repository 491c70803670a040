// Which names are junk: the built-in masks and the user's, matched as
// exclusion masks are.
#include "app/rules/junk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(JunkFiles, BuiltInAndUserMasksMatchInAnyCase) {
  const JunkFiles builtin({});
  const JunkFiles user({"*.tmp", "~lock.?"});
  struct Case {
    const char* name;
    bool builtin;
    bool user;
  };
  const std::vector<Case> cases = {
      {".DS_Store", true, true},
      {".ds_store", true, true},
      {"._IMG_0001.JPG", true, true},
      {"._", true, true},
      {"Thumbs.db", true, true},
      {"THUMBS.DB", true, true},
      {"ehthumbs.db", true, true},
      {"desktop.ini", true, true},
      {"Desktop.ini", true, true},
      {".directory", true, true},
      // Near misses stay content.
      {"DS_Store", false, false},
      {".DS_Store.bak", false, false},
      {"x._y", false, false},
      {"Thumbs.db:encryptable", false, false},
      {"thumbs.db~", false, false},
      {".directory2", false, false},
      {"notes.txt", false, false},
      // The user's masks widen the list.
      {"build.TMP", false, true},
      {"~lock.a", false, true},
      {"~lock.ab", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(builtin.Matches(c.name), c.builtin);
    EXPECT_EQ(user.Matches(c.name), c.user);
  }
}

}  // namespace
