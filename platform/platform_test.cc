// Behaviour of the platform layer that both builds share.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/capture_sink.h"
#include "tests/support/dir_identity.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

// Puts the prefix in front of p as it stands, so p must already be a complete path. ExpandPath,
// OpenPath and OpenParentOf are tested below with plain paths instead.
std::string OsPath(const std::string& p) { return std::string(platform::kLongPathPrefix) + p; }

TEST(DirSearch, DeliversEveryEntryWithItsKind) {
  TempDir t;
  t.MakeDirs("sub");
  t.MakeFile("file.txt");
  platform::DirSearch search(OsPath(t.path()) + platform::kPathSep + "*");
  ASSERT_TRUE(search.IsOpen());
  platform::SearchEntry e;
  // The order in which a search delivers entries is not part of the contract, so name and kind are
  // collected as pairs and sorted. "." and ".." come through as directories, so a caller walking a
  // tree has to skip them.
  std::vector<std::pair<std::string, bool>> seen;
  while (search.Next(e)) seen.emplace_back(e.Name, (e.Attr & platform::kAttrDirectory) != 0);
  std::sort(seen.begin(), seen.end());
  std::vector<std::pair<std::string, bool>> want = {
      {".", true}, {"..", true}, {"file.txt", false}, {"sub", true}};
  EXPECT_EQ(seen, want);
}

TEST(DirSearch, MissingDirectoryOpensNothing) {
  TempDir t;
  platform::DirSearch search(OsPath(t.Path("missing")) + platform::kPathSep + "*");
  EXPECT_FALSE(search.IsOpen());
  platform::SearchEntry e;
  // Next on a search that never opened just reports the end, so a loop over it needs no IsOpen
  // check first.
  EXPECT_FALSE(search.Next(e));
}

TEST(DirSearch, MaskIsCaseInsensitiveWithWildcards) {
  TempDir t;
  t.MakeFile("Alpha.TXT");
  t.MakeFile("beta.txt");
  t.MakeFile("gamma.log");
  std::vector<std::string> names;
  // "?" takes the "A", "LPHA" matches "lpha" without regard to case, and "t*" matches "TXT".
  // "beta.txt" already fails at its second character, "e" against "L".
  platform::DirSearch search(OsPath(t.path()) + platform::kPathSep + "?LPHA.t*");
  platform::SearchEntry e;
  while (search.Next(e)) names.push_back(e.Name);
  EXPECT_EQ(names, std::vector<std::string>{"Alpha.TXT"});
}

TEST(Attributes, DirectoryFileAndMissing) {
  TempDir t;
  std::string d = t.MakeDirs("d");
  std::string f = t.MakeFile("f");
  EXPECT_TRUE(platform::IsExistingDir(OsPath(d)));
  EXPECT_FALSE(platform::IsExistingDir(OsPath(f)));
  // IsExistingDir is false for a file and for a missing path alike; only the attributes tell the
  // two apart.
  EXPECT_NE(platform::GetAttributes(OsPath(f)), platform::kInvalidAttributes);
  EXPECT_EQ(platform::GetAttributes(OsPath(t.Path("missing"))), platform::kInvalidAttributes);
}

TEST(Attributes, GoneMeansKnownNotToBeADirectory) {
  TempDir t;
  EXPECT_FALSE(platform::IsGoneDir(OsPath(t.MakeDirs("d"))));
  EXPECT_TRUE(platform::IsGoneDir(OsPath(t.MakeFile("f"))));
  EXPECT_TRUE(platform::IsGoneDir(OsPath(t.Path("missing"))));
  // Here the parent is missing too, which Windows reports with a different error code than a
  // missing last name. Both have to count as gone.
  EXPECT_TRUE(platform::IsGoneDir(OsPath(t.Path("missing/below"))));
}

TEST(RemoveDir, RemovesOnlyEmptyDirectories) {
  TempDir t;
  std::string empty = t.MakeDirs("empty");
  std::string full = t.MakeDirs("full");
  t.MakeFile("full/keep");
  EXPECT_EQ(platform::RemoveDir(OsPath(empty)), 0);
  EXPECT_FALSE(t.Exists("empty"));
  // A refusal comes with the OS's reason.
  const platform::OsError refused = platform::RemoveDir(OsPath(full));
  EXPECT_NE(refused, 0);
  EXPECT_FALSE(platform::OsErrorMessage(refused).empty());
  EXPECT_TRUE(t.Exists("full/keep"));
  // A directory that is already missing is reported as an error, not as 0; callers recognise the
  // case through IsNotFoundError.
  EXPECT_TRUE(platform::IsNotFoundError(platform::RemoveDir(OsPath(t.Path("missing")))));
}

TEST(DirIdentity, SameDirectorySameIdentity) {
  TempDir t;
  std::string a = t.MakeDirs("a");
  std::string b = t.MakeDirs("b");
  using testing_support::WholeIdentityOf;
  // Checked first because two failed lookups could compare equal, and the next line would then
  // prove nothing.
  ASSERT_TRUE(WholeIdentityOf(OsPath(a)));
  EXPECT_EQ(WholeIdentityOf(OsPath(a)), WholeIdentityOf(OsPath(a)));
  EXPECT_EQ(WholeIdentityOf(OsPath(t.path())),
            WholeIdentityOf(OsPath(t.Path("a")).substr(0, OsPath(t.Path("a")).size() - 2)));
  EXPECT_NE(WholeIdentityOf(OsPath(a)), WholeIdentityOf(OsPath(b)));
  EXPECT_FALSE(WholeIdentityOf(OsPath(t.Path("missing"))));
}

TEST(SortTexts, IgnoresCaseAndPutsParentsFirst) {
  const std::string s(1, platform::kPathSep);
  std::vector<std::string> texts = {"b" + s + "x", "B", "a-z", "A" + s + "b", "a", "a" + s + "b" + s + "c"};
  platform::SortTexts(texts);
  // Looks for the exact bytes, so "a" and "A" are different texts here even though the sort
  // ignores case.
  auto pos = [&](const std::string& x) { return std::find(texts.begin(), texts.end(), x) - texts.begin(); };
  EXPECT_LT(pos("a"), pos("A" + s + "b"));
  EXPECT_LT(pos("A" + s + "b"), pos("a" + s + "b" + s + "c"));
  EXPECT_LT(pos("B"), pos("b" + s + "x"));
  EXPECT_LT(pos("a"), pos("B"));
  // Asks only that both directions agree on whether the two tie; the next test demands that they
  // don't.
  EXPECT_EQ(platform::CompareTexts("abc", "ABC") == 0, platform::CompareTexts("ABC", "abc") == 0);
  // A plain byte comparison would put "A" (0x41) before "a" (0x61) and give a positive result.
  // Ignoring case, the third letter decides: c before d.
  EXPECT_LT(platform::CompareTexts("abc", "ABD"), 0);
}

// Names that a collation may tie: "ss", sharp s and capital sharp s; a
// precomposed a-umlaut and "a" with a combining diaeresis; names that differ
// by a soft hyphen; case. Only equal names compare equal, so every sort of
// them gives one order, whatever order they come in.
TEST(SortTexts, TiesGoByTheTextsThemselves) {
  // The soft hyphen name is joined from two pieces because a hex escape takes in every hex digit
  // that follows: "\xADb" would be read as a single escape.
  const std::vector<std::string> names = {
      "ss", "SS", "\xC3\x9F", "\xE1\xBA\x9E", "\xC3\xA4", "a\xCC\x88", std::string("a\xC2\xAD") + "b",
      "ab", "AB", "a"};
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      SCOPED_TRACE(a + " | " + b);
      const int ab = platform::CompareTexts(a, b), ba = platform::CompareTexts(b, a);
      EXPECT_EQ(ab == 0, a == b);
      // Only the signs must be opposite, not the sizes: ab = 5 and ba = -1 give 1 on both sides.
      EXPECT_EQ((ab > 0) - (ab < 0), (ba < 0) - (ba > 0));
    }
  }
  // If two different names tied, their order could depend on the input order, and the two sorted
  // lists could differ.
  std::vector<std::string> forward = names, backward(names.rbegin(), names.rend());
  platform::SortTexts(forward);
  platform::SortTexts(backward);
  EXPECT_EQ(forward, backward);
}

TEST(ExpandPath, AbsoluteResultForRelativeInput) {
  TempDir t;
  std::optional<std::string> expanded =
      platform::ExpandPath(t.path() + platform::kPathSep + "x" + platform::kPathSep + "..");
  // "x" is never created, so ".." has to be resolved from the text alone, and no separator may be
  // left at the end.
  EXPECT_EQ(expanded, t.path());
  std::optional<std::string> dot = platform::ExpandPath(".");
  ASSERT_TRUE(dot.has_value());
  EXPECT_TRUE(platform::IsExistingDir(OsPath(*dot)));
  // An empty path has no expansion; it does not stand for the current directory as "." does.
  EXPECT_EQ(platform::ExpandPath(""), std::nullopt);
}

// The directory that holds a path, opened, and the path's last name in it;
// nothing above a root or a name that stands alone.
TEST(OpenParentOf, OpensTheHolderAndGivesTheLastName) {
  using platform::DirHandle;
  TempDir t;
  t.MakeDirs("a");
  const std::string sep(1, platform::kPathSep);
  platform::OsError error = 0;
  platform::FileId want, got;
  ASSERT_TRUE(DirHandle::OpenPath(t.path(), error).Id(want));
  // Separators at the end don't count as an empty last name: all three spellings give "a" and the
  // same holder.
  for (const std::string& path : {t.Path("a"), t.Path("a") + sep, t.Path("a") + sep + sep}) {
    SCOPED_TRACE(path);
    std::string name;
    // Preset to a value other than 0, so the check below shows that the call itself resets it on
    // success.
    error = -1;
    const DirHandle h = DirHandle::OpenParentOf(path, name, error);
    ASSERT_TRUE(h.IsOpen());
    EXPECT_EQ(error, 0);
    EXPECT_EQ(name, "a");
    EXPECT_TRUE(h.Id(got) && got == want);
  }
  const std::vector<std::string> none =
      platform::kPathSep == '/'
          ? std::vector<std::string>{"/", "//", "a", "a/.", "a/..", ""}
          : std::vector<std::string>{"C:\\",
                                     "C:",
                                     "\\",
                                     "a",
                                     "C:\\x\\.",
                                     "C:\\x\\..\\",
                                     "\\\\?\\C:\\",
                                     "\\\\server\\share",
                                     "\\\\server\\share\\",
                                     "\\\\?\\UNC\\server\\share\\",
                                     "\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\"};
  for (const std::string& path : none) {
    SCOPED_TRACE(path);
    std::string name = "x";
    error = -1;
    EXPECT_FALSE(DirHandle::OpenParentOf(path, name, error).IsOpen());
    // Having no holder is not a failure: the handle is closed but error is 0. A caller must look
    // at error to tell this from a parent that could not be opened.
    EXPECT_EQ(error, 0);
    EXPECT_EQ(name, "");
  }
  std::string name;
  EXPECT_FALSE(DirHandle::OpenParentOf(t.Path("missing/a"), name, error).IsOpen());
  EXPECT_TRUE(platform::IsNotFoundError(error)) << error;
  // The name is split off even when opening the holder fails.
  EXPECT_EQ(name, "a");
}

// Output sinks: a test sink replaces standard output until it is removed.
TEST(Output, TestSinkReplacesStandardOutput) {
  testing_support::CaptureSink sink;
  platform::SetOutputSinkForTesting(&sink);
  platform::Out().Write("hello");
  // The sink is a local object, so it must be taken out before the test ends, or Out() would still
  // refer to it after its destruction.
  platform::SetOutputSinkForTesting(nullptr);
  EXPECT_EQ(sink.text, "hello");
  EXPECT_NE(&platform::Out(), &sink);
}

}  // namespace
