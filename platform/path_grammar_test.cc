/*
 * Checks the path grammar from tables of literal paths, in both styles on any build. One table
 * drives the root, last name and ancestors together, since the latter two depend on where the root
 * ends. Separate tests cover trimming and the joining of a child name.
 */
#include "platform/path_grammar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::PathStyle;

// One path with the three results expected of it. `root` is kept as text, not as a length, so a
// failure shows the part that was read. In `ancestors`, nullopt means the path has no root, while
// a list of one entry means nothing lies between the root and the last name, or the path is itself
// a root.
struct Case {
  PathStyle style;
  std::string path;
  std::string root;
  std::string last;
  std::optional<std::vector<std::string>> ancestors;
};

// Every root form of both styles, with the names after it, doubled and
// trailing separators; each is read from its own root, never from the one a
// simpler form would have.
const Case kCases[] = {
    {PathStyle::Posix, "/data/a/b", "/", "b", {{"/", "/data", "/data/a"}}},
    {PathStyle::Posix, "/data//a/", "/", "a", {{"/", "/data"}}},
    {PathStyle::Posix, "/", "/", "", {{"/"}}},
    {PathStyle::Posix, "//x", "//", "x", {{"//"}}},
    {PathStyle::Posix, "a\\b", "", "a\\b", std::nullopt},
    {PathStyle::Posix, "rel/x", "", "x", std::nullopt},
    {PathStyle::Windows, "D:\\data\\a", "D:\\", "a", {{"D:\\", "D:\\data"}}},
    {PathStyle::Windows, "D:/data//a\\", "D:/", "a", {{"D:/", "D:/data"}}},
    {PathStyle::Windows, "D:\\", "D:\\", "", {{"D:\\"}}},
    {PathStyle::Windows,
     "\\\\server\\share\\a\\b",
     "\\\\server\\share\\",
     "b",
     {{"\\\\server\\share\\", "\\\\server\\share\\a"}}},
    {PathStyle::Windows, "\\\\server\\share", "\\\\server\\share", "", {{"\\\\server\\share"}}},
    {PathStyle::Windows, "\\\\.\\Z:\\r5\\x", "\\\\.\\Z:\\", "x", {{"\\\\.\\Z:\\", "\\\\.\\Z:\\r5"}}},
    {PathStyle::Windows, "\\\\?\\D:\\a.\\b ", "\\\\?\\D:\\", "b ", {{"\\\\?\\D:\\", "\\\\?\\D:\\a."}}},
    {PathStyle::Windows, "\\\\?\\UNC\\srv\\sh\\a", "\\\\?\\UNC\\srv\\sh\\", "a", {{"\\\\?\\UNC\\srv\\sh\\"}}},
    {PathStyle::Windows, "\\\\?\\unc\\srv\\sh", "\\\\?\\unc\\srv\\sh", "", {{"\\\\?\\unc\\srv\\sh"}}},
    {PathStyle::Windows,
     "\\\\?\\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\\a\\b",
     "\\\\?\\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\\",
     "b",
     {{"\\\\?\\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\\",
       "\\\\?\\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\\a"}}},
    {PathStyle::Windows, "\\data\\a", "\\", "a", {{"\\", "\\data"}}},
    {PathStyle::Windows, "D:data\\a", "D:", "a", {{"D:", "D:data"}}},
    {PathStyle::Windows, "data\\a", "", "a", std::nullopt},
};

// For "D:data\a" the root is "D:" without a separator, so the ancestors are "D:" and "D:data". For
// "\\server\share" the root is the whole path, which leaves an empty last name and the root as
// sole ancestor.
TEST(PathGrammar, EachFormIsReadFromItsOwnRoot) {
  for (const Case& c : kCases) {
    SCOPED_TRACE((c.style == PathStyle::Posix ? "posix " : "windows ") + c.path);
    EXPECT_EQ(c.path.substr(0, platform::RootLength(c.path, c.style)), c.root);
    EXPECT_EQ(platform::LastName(c.path, c.style), c.last);
    EXPECT_EQ(platform::PathAncestors(c.path, c.style), c.ancestors);
  }
}

TEST(PathGrammar, TrailingSeparatorsGoButARootKeepsItsOwn) {
  EXPECT_EQ(platform::WithoutTrailingSeparators("/data//", PathStyle::Posix), "/data");
  // A POSIX root takes in the whole run of leading slashes, here 3, so nothing is left to trim.
  EXPECT_EQ(platform::WithoutTrailingSeparators("///", PathStyle::Posix), "///");
  // The root ends at 3 and both kinds of separator go, cutting the length from 6 to 4.
  EXPECT_EQ(platform::WithoutTrailingSeparators("D:\\a\\/", PathStyle::Windows), "D:\\a");
  EXPECT_EQ(platform::WithoutTrailingSeparators("D:\\", PathStyle::Windows), "D:\\");
  // The root is 7 long, 4 for the device prefix and 3 for "Z:\", which is the whole path.
  EXPECT_EQ(platform::WithoutTrailingSeparators("\\\\.\\Z:\\", PathStyle::Windows), "\\\\.\\Z:\\");
  // "\" is a character of a POSIX name.
  EXPECT_EQ(platform::WithoutTrailingSeparators("/a\\", PathStyle::Posix), "/a\\");
}

// Covers EndsWithSeparator along with ChildPath, which uses it to decide whether to add a
// separator. The share case ends with "/", which Windows style also accepts, so no "\" is added
// after it.
TEST(PathGrammar, AChildPathHasOneSeparatorBeforeItsName) {
  struct {
    PathStyle style;
    const char* dir;
    bool ends_with_separator;
    const char* child;
  } const cases[] = {
      {PathStyle::Posix, "/data", false, "/data/a"},
      {PathStyle::Posix, "/data/", true, "/data/a"},
      {PathStyle::Posix, "/", true, "/a"},
      {PathStyle::Posix, "/x\\", false, "/x\\/a"},  // "\" is a character of a POSIX name
      {PathStyle::Windows, "D:\\", true, "D:\\a"},
      {PathStyle::Windows, "D:\\data", false, "D:\\data\\a"},
      {PathStyle::Windows, "\\\\s\\sh/", true, "\\\\s\\sh/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(platform::EndsWithSeparator(c.dir, c.style), c.ends_with_separator);
    EXPECT_EQ(platform::ChildPath(c.dir, "a", c.style), c.child);
  }
}

}  // namespace
