// Windows-only tests of the platform layer: the WTF-8 edge against the real
// file system, long paths, the handle-based directory access, path
// expansion, the collation, the stdout sink, standard error and interrupts.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/test_links.h"
#include "tests/support/dir_identity.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WholeIdentityOf;

// Test-side conversion for texts that are valid UTF-8.
std::wstring Widen(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
  }
  bool ok() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

std::vector<platform::SearchEntry> Search(const std::string& pattern) {
  std::vector<platform::SearchEntry> out;
  platform::DirSearch search(pattern);
  platform::SearchEntry e;
  while (search.Next(e)) out.push_back(e);
  return out;
}

std::vector<platform::SearchEntry> Children(const std::string& dir) {
  std::vector<platform::SearchEntry> out;
  for (auto& e : Search(dir + "\\*")) {
    if (e.Name != "." && e.Name != "..") out.push_back(e);
  }
  return out;
}

bool WideExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// ---- Names through the file system -------------------------------------------------

struct NameCase {
  std::wstring wide;  // the name as the file system holds it
  std::string utf8;   // what the platform layer must hand out for it
};

// Creates each name in a fresh directory next to a decoy whose name has
// U+FFFD in the odd spot, lists it, removes it by the listed name and checks
// that the right directory went. Returns false when the file system refused
// to create the name.
bool RoundTrip(const NameCase& c, const std::wstring& decoy) {
  TempDir tmp;
  std::wstring base = Widen(tmp.path()) + L"\\";
  if (!CreateDirectoryW((base + c.wide).c_str(), nullptr)) return false;
  if (!decoy.empty()) {
    EXPECT_TRUE(CreateDirectoryW((base + decoy).c_str(), nullptr));
  }

  std::vector<platform::SearchEntry> found;
  for (auto& e : Children(tmp.path())) {
    if (decoy.empty() || e.Name !=
                             "a\xEF\xBF\xBD"
                             "b")
      found.push_back(e);
  }
  EXPECT_EQ(found.size(), 1u);
  if (found.size() != 1) return true;
  EXPECT_EQ(found[0].Name, c.utf8);
  EXPECT_NE(found[0].Attr & platform::kAttrDirectory, 0u);
  EXPECT_TRUE(platform::IsExistingDir(tmp.path() + "\\" + found[0].Name));
  EXPECT_EQ(platform::RemoveDir(tmp.path() + "\\" + found[0].Name), 0);
  EXPECT_FALSE(WideExists(base + c.wide)) << "the listed name did not reach the same directory";
  if (!decoy.empty()) {
    EXPECT_TRUE(WideExists(base + decoy)) << "the decoy was removed instead";
  }
  return true;
}

TEST(Win32Names, UnicodeNamesRoundTripThroughTheFileSystem) {
  const NameCase cases[] = {
      {L"plain", "plain"},
      {L"Gr\u00FC\u00DFe",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {L"\u65E5\u672C\u8A9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {L"x\xD83D\xDE00y", "x\xF0\x9F\x98\x80y"},  // outside the BMP
      {L"\U0010FFFD", "\xF4\x8F\xBF\xBD"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_TRUE(RoundTrip(c, L"")) << "could not create the directory";
  }
}

TEST(Win32Names, LoneSurrogatesRoundTripAndNeverAliasReplacementChar) {
  const NameCase cases[] = {
      {L"a\xD800"
       L"b",
       "a\xED\xA0\x80"
       "b"},  // high surrogate alone
      {L"a\xDC00"
       L"b",
       "a\xED\xB0\x80"
       "b"},  // low surrogate alone
      {L"a\xDC00\xD800"
       L"b",
       "a\xED\xB0\x80\xED\xA0\x80"
       "b"},  // a pair in the wrong order
  };
  int refused = 0;
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.utf8);
    if (!RoundTrip(c,
                   L"a\xFFFD"
                   L"b"))
      ++refused;
  }
  if (refused > 0) {
    GTEST_SKIP() << "the file system refused " << refused
                 << " name(s) with an unpaired surrogate (Wine's Unix file names cannot hold "
                    "them); only NTFS on Windows can show this";
  }
}

// Texts that do not come from the platform, pushed through a call that hands
// the name back (GetFullPathNameW changes nothing in an absolute path of
// ordinary characters).
TEST(Win32Names, TextsConvertLosslesslyAndInvalidBytesBecomeReplacementChars) {
  const std::string fffd = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\xED\xA0\x80"
       "b",
       "a\xED\xA0\x80"
       "b"},  // WTF-8 of a lone surrogate survives
      {"a\xED\xBF\xBF", "a\xED\xBF\xBF"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC3\xA4\xE2\x82\xAC", "\xC3\xA4\xE2\x82\xAC"},
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"a\x80"
       "b",
       "a" + fffd + "b"},         // stray continuation byte
      {"a\xE2\x82", "a" + fffd},  // cut short at the end
      {"a\xE2\x82"
       "b",
       "a" + fffd + "b"},                                      // cut short in the middle
      {"a\xC0\xAF", "a" + fffd + fffd},                        // overlong form
      {"a\xE0\x80\x80", "a" + fffd + fffd + fffd},             // overlong form
      {"a\xF4\x90\x80\x80", "a" + fffd + fffd + fffd + fffd},  // beyond U+10FFFF
      {"a\xF0\x9F\x98"
       "b",
       "a" + fffd + "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(platform::ExpandPath("C:\\" + c.in), "C:\\" + c.out);
  }
}

// A text with a NUL inside would reach the OS as a shorter, different path.
TEST(Win32Names, PathWithEmbeddedNulIsRefused) {
  TempDir tmp;
  tmp.MakeDirs("d");
  std::string cut = tmp.Path("d") + std::string(1, '\0') + "x";
  EXPECT_EQ(platform::GetAttributes(cut), platform::kInvalidAttributes);
  EXPECT_NE(platform::RemoveDir(cut), 0);
  EXPECT_FALSE(platform::DirSearch(tmp.path() + std::string(1, '\0') + "\\*").IsOpen());
  EXPECT_EQ(platform::ExpandPath(cut), std::nullopt);
  EXPECT_TRUE(tmp.Exists("d"));
}

// ---- Directory search and attributes ------------------------------------------------------

TEST(Win32DirSearch, DeliversEveryEntryWithItsAttributes) {
  TempDir tmp;
  tmp.MakeFile("f.txt");
  tmp.MakeFile("g.dat");
  tmp.MakeDirs("d");
  tmp.MakeDirs("h");
  ASSERT_TRUE(
      SetFileAttributesW(Widen(tmp.Path("h")).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

  std::vector<std::string> names;
  for (auto& e : Search(tmp.path() + "\\*")) {
    names.push_back(e.Name);
    if (e.Name == "f.txt") {
      EXPECT_EQ(e.Attr & platform::kAttrDirectory, 0u);
    }
    if (e.Name == "d" || e.Name == "." || e.Name == "..") {
      EXPECT_NE(e.Attr & platform::kAttrDirectory, 0u) << e.Name;
    }
    if (e.Name == "h") {
      EXPECT_EQ(e.Attr & (platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem),
                platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem);
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "d", "f.txt", "g.dat", "h"}));

  auto txt = Search(tmp.path() + "\\*.TXT");  // the mask ignores case
  ASSERT_EQ(txt.size(), 1u);
  EXPECT_EQ(txt[0].Name, "f.txt");
}

TEST(Win32DirSearch, EndAndFailureAreFinal) {
  TempDir tmp;
  platform::DirSearch missing(tmp.Path("none") + "\\*");
  platform::SearchEntry e;
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_FALSE(missing.Next(e));

  platform::DirSearch none(tmp.path() + "\\*.nothing");
  EXPECT_FALSE(none.IsOpen());

  platform::DirSearch all(tmp.path() + "\\*");
  ASSERT_TRUE(all.IsOpen());
  int n = 0;
  while (all.Next(e)) ++n;
  EXPECT_EQ(n, 2);  // "." and ".."
  EXPECT_FALSE(all.Next(e));
}

TEST(Win32Attributes, QuerySetAndRemove) {
  TempDir tmp;
  std::string d = tmp.MakeDirs("d");
  std::string full = tmp.MakeDirs("full/child");
  std::string file = tmp.MakeFile("file");

  const uint32_t special = platform::kAttrHidden | platform::kAttrSystem;
  uint32_t a = platform::GetAttributes(d);
  ASSERT_NE(a, platform::kInvalidAttributes);
  EXPECT_NE(a & platform::kAttrDirectory, 0u);
  EXPECT_TRUE(platform::SetAttributes(d, a | special));
  EXPECT_EQ(platform::GetAttributes(d) & special, special);
  EXPECT_TRUE(platform::SetAttributes(d, a));
  EXPECT_EQ(platform::GetAttributes(d), a);

  EXPECT_FALSE(platform::IsExistingDir(file));
  EXPECT_NE(platform::RemoveDir(file), 0);
  EXPECT_NE(platform::RemoveDir(tmp.Path("full")), 0);  // not empty
  EXPECT_TRUE(platform::IsExistingDir(full));
  EXPECT_EQ(platform::RemoveDir(d), 0);
  EXPECT_EQ(platform::GetAttributes(d), platform::kInvalidAttributes);
  EXPECT_FALSE(platform::SetAttributes(d, 0));
  EXPECT_NE(platform::RemoveDir(d), 0);
}

// The reason the tool clears attributes first: Windows refuses to remove a
// read-only directory.
TEST(Win32Attributes, ReadOnlyDirectoryIsRefusedUntilCleared) {
  TempDir tmp;
  std::string d = tmp.MakeDirs("d");
  uint32_t a = platform::GetAttributes(d);
  ASSERT_TRUE(platform::SetAttributes(d, a | platform::kAttrReadOnly));
  if ((platform::GetAttributes(d) & platform::kAttrReadOnly) == 0) {
    GTEST_SKIP() << "the read-only attribute did not stick to a directory (Wine does not keep it)";
  }
  EXPECT_NE(platform::RemoveDir(d), 0);
  EXPECT_TRUE(platform::IsExistingDir(d));
  ASSERT_TRUE(platform::SetAttributes(d, a & ~platform::kAttrReadOnly));
  EXPECT_EQ(platform::RemoveDir(d), 0);
}

TEST(Win32Attributes, DirIdentity) {
  TempDir tmp;
  std::string a = tmp.MakeDirs("a");
  std::string b = tmp.MakeDirs("b");
  const auto ia = WholeIdentityOf(a);
  ASSERT_TRUE(ia);
  EXPECT_EQ(ia, WholeIdentityOf(tmp.path() + "\\b\\..\\a"));
  EXPECT_NE(ia, WholeIdentityOf(b));
  EXPECT_NE(ia, WholeIdentityOf(tmp.path()));
  EXPECT_FALSE(WholeIdentityOf(tmp.Path("missing")));
}

// A directory link: the attribute query shows it, the identity is its
// target's, and removing it removes the link only.
TEST(Win32Attributes, DirectoryLinkIsFollowedForIdentityAndRemovedItself) {
  TempDir tmp;
  std::string target = tmp.MakeDirs("target");
  tmp.MakeFile("target/keep");
  std::string link = tmp.Path("link");
  BOOL made =
      CreateSymbolicLinkW(Widen(link).c_str(), Widen(target).c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  if (!made || !WideExists(Widen(link))) {
    GTEST_SKIP() << "no directory symbolic link could be made here (Wine reports success but "
                    "creates nothing; Windows needs developer mode or the privilege)";
  }
  uint32_t a = platform::GetAttributes(link);
  EXPECT_NE(a & platform::kAttrReparsePoint, 0u);
  EXPECT_NE(a & platform::kAttrDirectory, 0u);
  ASSERT_TRUE(WholeIdentityOf(target));
  EXPECT_EQ(WholeIdentityOf(link), WholeIdentityOf(target));
  ASSERT_EQ(Children(link).size(), 1u);
  EXPECT_EQ(platform::RemoveDir(link), 0);
  EXPECT_FALSE(tmp.Exists("link"));
  EXPECT_TRUE(tmp.Exists("target/keep"));
}

// Creates directories through their long-path form and removes whatever is
// left of them at the end (the temporary directory's own clean-up cannot
// reach that deep).
class LongChain {
 public:
  bool Add(const std::string& path) {
    if (!CreateDirectoryW(Widen(path).c_str(), nullptr)) return false;
    dirs_.push_back(path);
    return true;
  }
  ~LongChain() {
    for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it) {
      SetFileAttributesW(Widen(*it).c_str(), FILE_ATTRIBUTE_NORMAL);
      RemoveDirectoryW(Widen(*it).c_str());
    }
  }

 private:
  std::vector<std::string> dirs_;
};

// Every call takes a path past 260 characters as the user writes it, the
// platform adding the long-path prefix itself, and in the long-path form.
// The last name ends in a dot, which only the long-path form reaches (the
// classic form drops it); Wine, which lifts the classic limit of 260
// characters, shows the prefix at work by that name alone.
TEST(Win32LongPaths, EveryCallWorksBeyond260Characters) {
  const std::string prefix(platform::kLongPathPrefix);
  for (const bool prefixed : {false, true}) {
    SCOPED_TRACE(prefixed ? "long-path form" : "as the user writes it");
    TempDir tmp;
    LongChain chain;
    std::string user = tmp.path(), parent;
    while (user.size() < 400) {
      parent = user;
      user += "\\" + std::string(40, 'n');
      ASSERT_TRUE(chain.Add(prefix + user)) << GetLastError();
    }
    ASSERT_TRUE(chain.Add(prefix + user + "\\leaf."));
    const std::string path = prefixed ? prefix + user : user;

    EXPECT_TRUE(platform::IsExistingDir(path));
    uint32_t a = platform::GetAttributes(path);
    EXPECT_TRUE(platform::SetAttributes(path, a | platform::kAttrHidden));
    EXPECT_NE(platform::GetAttributes(path) & platform::kAttrHidden, 0u);

    auto children = Children(path);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].Name, "leaf.");

    const auto id = WholeIdentityOf(path);
    EXPECT_TRUE(id);
    EXPECT_NE(id, WholeIdentityOf(parent));
    // What comes back to the user has no prefix.
    EXPECT_EQ(platform::ExpandPath(path), user);

    {
      platform::OsError error = 1;
      EXPECT_TRUE(platform::DirHandle::OpenPath(path + "\\leaf.", error).IsOpen()) << error;
      std::string name;
      const platform::DirHandle holder = platform::DirHandle::OpenParentOf(path + "\\leaf.\\", name, error);
      EXPECT_TRUE(holder.IsOpen()) << error;
      EXPECT_EQ(name, "leaf.");
    }  // the handles close before the removals

    EXPECT_NE(platform::RemoveDir(path), 0);
    EXPECT_EQ(platform::RemoveDir(path + "\\leaf."), 0);
    EXPECT_EQ(platform::RemoveDir(path), 0);
    EXPECT_FALSE(platform::IsExistingDir(path));
    EXPECT_TRUE(platform::IsExistingDir(parent));
  }
}

// ---- Handle-based directory access -----------------------------------------------------------

platform::DirHandle OpenDir(const std::string& path) {
  platform::OsError e = -1;
  platform::DirHandle h = platform::DirHandle::OpenPath(path, e);
  EXPECT_EQ(e, 0) << path;
  return h;
}

uint64_t ListedFile(const platform::DirHandle& dir, const std::string& name) {
  uint64_t file = 0;
  dir.ReadEntries([&](const platform::DirEntryInfo& e) {
    if (e.name == name) file = e.file;
    return true;
  });
  return file;
}

// A name handed to a relative NT open is taken as a path below the handle: an
// empty one is the directory itself, and separators, streams and dot names
// reach other objects. Only a single entry name is accepted.
TEST(Win32DirHandle, OnlyASingleEntryNameIsAccepted) {
  TempDir tmp;
  std::string p = tmp.MakeDirs("p");
  tmp.MakeDirs("p/a/b");
  tmp.MakeDirs("c");
  platform::DirHandle dir = OpenDir(p);
  for (const char* name : {"", ".", "..", "a\\b", "a/b", "a:b", "a::$INDEX_ALLOCATION"}) {
    SCOPED_TRACE(std::string("name \"") + name + "\"");
    platform::OsError e = 0;
    EXPECT_FALSE(dir.OpenChild(name, false, e).IsOpen());
    EXPECT_EQ(e, ERROR_INVALID_NAME);
    platform::RemoveResult r = dir.RemoveChild(name, platform::EntryKind::Dir, 0, true);
    EXPECT_EQ(r.status, platform::RemoveStatus::Refused);
    EXPECT_EQ(r.error, ERROR_INVALID_NAME);
  }
  EXPECT_TRUE(tmp.Exists("p/a/b"));
  EXPECT_TRUE(tmp.Exists("c"));
}

TEST(Win32DirHandle, SpecialAttributesAreClearedForTheRemovalAndRestoredWhenItStays) {
  TempDir tmp;
  const DWORD special = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  for (const char* rel : {"empty", "full"}) {
    std::string d = tmp.MakeDirs(rel);
    ASSERT_TRUE(SetFileAttributesW(Widen(d).c_str(), FILE_ATTRIBUTE_DIRECTORY | special));
  }
  tmp.MakeFile("full/f");
  if ((GetFileAttributesW(Widen(tmp.Path("full")).c_str()) & special) != special) {
    GTEST_SKIP() << "hidden and system attributes do not stick to a directory here";
  }
  platform::DirHandle dir = OpenDir(tmp.path());
  platform::RemoveResult r = dir.RemoveChild("full", platform::EntryKind::Dir, ListedFile(dir, "full"), true);
  EXPECT_EQ(r.status, platform::RemoveStatus::Refused);
  EXPECT_EQ(r.error, ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(GetFileAttributesW(Widen(tmp.Path("full")).c_str()) & special, special);
  r = dir.RemoveChild("empty", platform::EntryKind::Dir, ListedFile(dir, "empty"), true);
  EXPECT_EQ(r.status, platform::RemoveStatus::Removed);
  EXPECT_FALSE(tmp.Exists("empty"));
}

// Windows refuses to remove a read-only directory until the attribute goes.
TEST(Win32DirHandle, ReadOnlyDirectoryIsRemovedOnlyWithClearSpecial) {
  TempDir tmp;
  std::string d = tmp.MakeDirs("ro");
  ASSERT_TRUE(SetFileAttributesW(Widen(d).c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
  if ((GetFileAttributesW(Widen(d).c_str()) & FILE_ATTRIBUTE_READONLY) == 0) {
    GTEST_SKIP() << "the read-only attribute did not stick to a directory (Wine does not keep it)";
  }
  platform::DirHandle dir = OpenDir(tmp.path());
  const uint64_t file = ListedFile(dir, "ro");
  platform::RemoveResult r = dir.RemoveChild("ro", platform::EntryKind::Dir, file, false);
  EXPECT_EQ(r.status, platform::RemoveStatus::Refused);
  EXPECT_NE(r.error, 0);
  EXPECT_NE(GetFileAttributesW(Widen(d).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(dir.RemoveChild("ro", platform::EntryKind::Dir, file, true).status,
            platform::RemoveStatus::Removed);
}

// Under Wine, in a parent that Linux keeps unchanged, the deletion is accepted
// and nothing happens: only the look at the disk shows it, and the cleared
// attributes come back.
TEST(Win32DirHandle, DirectoryStillThereAfterAnAcceptedRemovalIsRefused) {
  if (!test_links::UnderWine()) GTEST_SKIP() << "needs Wine and the Linux immutable attribute";
  TempDir tmp;
  std::string p = tmp.MakeDirs("p");
  std::string c = tmp.MakeDirs("p/c");
  const DWORD hidden = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN;
  ASSERT_TRUE(SetFileAttributesW(Widen(c).c_str(), hidden));
  const std::string unix_p = test_links::UnixPath(p);
  ASSERT_FALSE(unix_p.empty());
  if (!test_links::RunUnixCommand("chattr +i '" + unix_p + "'")) {
    GTEST_SKIP() << "chattr +i is not possible here (needs root, chattr and a file system that has it)";
  }
  struct Mutable {
    std::string path;
    ~Mutable() { test_links::RunUnixCommand("chattr -i '" + path + "'"); }
  } undo{unix_p};
  platform::DirHandle dir = OpenDir(p);
  platform::RemoveResult r = dir.RemoveChild("c", platform::EntryKind::Dir, ListedFile(dir, "c"), true);
  EXPECT_EQ(r.status, platform::RemoveStatus::Refused);
  EXPECT_EQ(r.error, 0);
  EXPECT_TRUE(tmp.Exists("p/c"));
  EXPECT_EQ(GetFileAttributesW(Widen(c).c_str()) & hidden, hidden);
}

TEST(Win32DirHandle, ErrorMessageIsTheSystemTextOnOneLine) {
  std::string m = platform::OsErrorMessage(ERROR_DIR_NOT_EMPTY);
  EXPECT_NE(m.find("not empty"), std::string::npos) << m;
  EXPECT_EQ(m.back(), '.');  // the full stop stays, the line break goes
  EXPECT_EQ(platform::OsErrorMessage(0x3FFFFFF0), "Error 1073741808");
}

// ---- ExpandPath -----------------------------------------------------------------------------

class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::wstring& dir) {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    saved_.resize(n);
    saved_.resize(GetCurrentDirectoryW(n, saved_.data()));
    ok_ = SetCurrentDirectoryW(dir.c_str()) != 0;
  }
  ~CurrentDirectory() { SetCurrentDirectoryW(saved_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::wstring saved_;
  bool ok_ = false;
};

TEST(Win32ExpandPath, ResolvesAgainstTheCurrentDirectory) {
  TempDir tmp;
  const std::string& t = tmp.path();
  ASSERT_GE(t.size(), 3u);
  ASSERT_EQ(t[1], ':');
  CurrentDirectory cd(Widen(t));
  ASSERT_TRUE(cd.ok());
  std::string drive = t.substr(0, 2);
  std::string lower_drive = std::string(1, static_cast<char>(t[0] | 0x20)) + ":";
  std::string deep;
  for (int i = 0; i < 30; ++i) deep += "abcdefghij\\";
  deep += "end";

  const struct {
    std::string in, out;
  } cases[] = {
      {"sub", t + "\\sub"},
      {".", t},
      {".\\", t + "\\"},
      {"sub\\..\\other", t + "\\other"},
      {"sub/x/./y", t + "\\sub\\x\\y"},
      {"c:\\Data\\x", "C:\\Data\\x"},
      {"c:/Data/", "C:\\Data\\"},
      {"C:\\Data\\", "C:\\Data\\"},
      {"C:\\a\\..\\..\\b", "C:\\b"},
      {"\\Top", drive + "\\Top"},
      {lower_drive + "rel", t + "\\rel"},  // drive-relative, on the current drive
      {deep, t + "\\" + deep},
      // The long-path form comes back as the user writes the same path;
      // where there is no such form, it stays.
      {"\\\\?\\" + t + "\\sub", t + "\\sub"},
      {"\\\\?\\" + lower_drive + "\\x", drive + "\\x"},
      {"\\\\?\\UNC\\server\\share\\x", "\\\\server\\share\\x"},
      {"\\\\server\\share\\x", "\\\\server\\share\\x"},
      {"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x",
       "\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(platform::ExpandPath(c.in), c.out);
  }
  EXPECT_GT(platform::ExpandPath(deep).value_or("").size(), 300u);
  // GetFullPathNameW refuses an empty path: there is nothing to expand.
  EXPECT_EQ(platform::ExpandPath(""), std::nullopt);
}

TEST(Win32ExpandPath, LowerCaseDriveOfTheCurrentDirectoryBecomesUpperCase) {
  TempDir tmp;
  std::string lower = tmp.path();
  lower[0] = static_cast<char>(lower[0] | 0x20);
  CurrentDirectory cd(Widen(lower));
  ASSERT_TRUE(cd.ok());
  std::string upper = tmp.path();
  upper[0] = static_cast<char>(upper[0] & ~0x20);
  EXPECT_EQ(platform::ExpandPath("x"), upper + "\\x");
}

// ---- Collation -----------------------------------------------------------------------------

TEST(Win32Collation, CompareIgnoresCaseAndPutsParentsFirst) {
  const struct {
    std::string a, b;
    int sign;
  } cases[] = {
      // Texts equal but for case tie in the collation, and go by code
      // units then: only equal texts compare equal.
      {"abc", "ABC", 1},
      {"C:\\Data", "c:\\data", -1},
      {"\xC3\xA4", "\xC3\x84", 1},  // a-umlaut, both cases
      {"abc", "abc", 0},
      {"ABC", "abd", -1},
      {"a", "b", -1},
      {"B", "a", 1},
      {"a", "a\\b", -1},
      {"a\\b", "a", 1},
      {"C:\\Data", "C:\\Data\\x", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    int r = platform::CompareTexts(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

TEST(Win32Collation, SortKeepsEveryTextAndEveryParentBeforeItsChildren) {
  std::vector<std::string> texts = {
      "C:\\x\\a-b\\z",
      "C:\\x\\ab",
      "c:\\X\\a b",
      "C:\\x\\a-b",
      "C:\\x\\a_b\\q",
      "C:\\x",
      "C:\\x\\A_B",
      "C:\\x\\a.b",
      "C:\\x\\a\\b",
      "c:\\x\\a",
      "C:\\x\\\xC3\x84rger",
      "C:\\x\\\xC3\xA4rger\\1",
      "C:\\x\\a\xED\xA0\x80",
      "C:\\x\\a\xED\xA0\x80\\k",
      "C:\\x\\\xF0\x9F\x98\x80",
      "C:\\x\\\xF0\x9F\x98\x80\\s",
      "C:\\x\\ab\\c\\d",
      "C:\\x\\ab\\c",
  };
  std::vector<std::string> sorted = texts;
  platform::SortTexts(sorted);

  std::vector<std::string> a = texts, b = sorted;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b) << "the sort lost or changed a text";

  for (size_t i = 0; i + 1 < sorted.size(); ++i) {
    EXPECT_LE(platform::CompareTexts(sorted[i], sorted[i + 1]), 0) << sorted[i] << " | " << sorted[i + 1];
  }
  auto pos = [&](const std::string& s) {
    return std::find(sorted.begin(), sorted.end(), s) - sorted.begin();
  };
  for (const std::string& child : sorted) {
    for (size_t cut = child.find('\\', 3); cut != std::string::npos; cut = child.find('\\', cut + 1)) {
      std::string parent = child.substr(0, cut);
      if (std::find(sorted.begin(), sorted.end(), parent) != sorted.end()) {
        EXPECT_LT(pos(parent), pos(child)) << parent << " after " << child;
      }
    }
  }
}

// ---- Standard output ---------------------------------------------------------------------

std::string ReadFileBytes(const std::string& path) {
  Handle f(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr));
  std::string out;
  if (!f.ok()) return out;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(f.h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

HANDLE OpenForWriting(const std::string& path) {
  return CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
}

// Points the process's standard output elsewhere for one test and puts it
// back afterwards, with nothing left in the sink.
class StdoutRedirect : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetOutputSinkForTesting(nullptr);
    saved = GetStdHandle(STD_OUTPUT_HANDLE);
  }
  void TearDown() override {
    Handle sinkhole(OpenForWriting(tmp.Path("sinkhole")));
    SetStdHandle(STD_OUTPUT_HANDLE, sinkhole.h);
    try {
      platform::Out().Flush();
    } catch (const platform::OutputError&) {
    }
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
  }
  TempDir tmp;
  HANDLE saved = nullptr;
};

TEST_F(StdoutRedirect, FileGetsTheBytesUnchangedWhenFlushed) {
  std::string path = tmp.Path("out.txt");
  Handle file(OpenForWriting(path));
  ASSERT_TRUE(file.ok());
  SetStdHandle(STD_OUTPUT_HANDLE, file.h);

  const std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xF0\x9F\x98\x80 a\xED\xA0\x80 \r\n";
  platform::Out().Write("one ");
  platform::Out().Write(text);
  platform::Out().FlushIfInteractive();  // a file is not interactive
  EXPECT_EQ(ReadFileBytes(path), "");
  platform::Out().Flush();
  EXPECT_EQ(ReadFileBytes(path), "one " + text);
  platform::Out().Flush();  // nothing is written twice
  EXPECT_EQ(ReadFileBytes(path), "one " + text);
}

TEST_F(StdoutRedirect, BufferFlushesBeforeItWouldOverflow) {
  std::string path = tmp.Path("out.txt");
  Handle file(OpenForWriting(path));
  ASSERT_TRUE(file.ok());
  SetStdHandle(STD_OUTPUT_HANDLE, file.h);

  const std::string a(40000, 'a'), b(40000, 'b'), big(200000, 'y');
  platform::Out().Write(a);
  EXPECT_EQ(ReadFileBytes(path).size(), 0u);
  platform::Out().Write(b);  // would overflow: the a's go first
  EXPECT_EQ(ReadFileBytes(path), a);
  platform::Out().Write(big);  // larger than the buffer: written at once, after the b's
  EXPECT_EQ(ReadFileBytes(path), a + b + big);
  platform::Out().Write("z");
  platform::Out().Flush();
  EXPECT_EQ(ReadFileBytes(path), a + b + big + "z");
}

TEST_F(StdoutRedirect, FailedWriteThrowsReadableErrorAndDropsTheText) {
  std::string path = tmp.Path("ro.txt");
  tmp.MakeFile("ro.txt", "");
  Handle read_only(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(read_only.ok());

  for (HANDLE bad : {read_only.h, static_cast<HANDLE>(nullptr)}) {
    SetStdHandle(STD_OUTPUT_HANDLE, bad);
    platform::Out().Write("stale");
    try {
      platform::Out().Flush();
      ADD_FAILURE() << "no OutputError";
    } catch (const platform::OutputError& e) {
      std::string msg = e.what();
      EXPECT_FALSE(msg.empty());
      EXPECT_NE(msg.back(), '\n');
      EXPECT_NE(msg.back(), '\r');
    }
  }

  std::string good = tmp.Path("good.txt");
  Handle file(OpenForWriting(good));
  SetStdHandle(STD_OUTPUT_HANDLE, file.h);
  platform::Out().Write("fresh");
  platform::Out().Flush();
  EXPECT_EQ(ReadFileBytes(good), "fresh");
  EXPECT_EQ(ReadFileBytes(path), "");
}

TEST_F(StdoutRedirect, ConsoleGetsUtf16AndInteractiveFlush) {
  // A screen buffer of its own that is never shown, so a real console
  // window is not disturbed.
  Handle screen(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr));
  DWORD mode = 0;
  if (!screen.ok() || !GetConsoleMode(screen.h, &mode)) {
    GTEST_SKIP() << "this process has no console (Wine under ctest gives it none)";
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen.h, &info));
  SetStdHandle(STD_OUTPUT_HANDLE, screen.h);

  platform::Out().Write(
      "Gr\xC3\xBC\xC3\x9F"
      "e \xD0\x96");  // outside most console code pages
  platform::Out().FlushIfInteractive();
  const std::wstring expected = L"Gr\u00FC\u00DFe \u0416";
  std::wstring back(expected.size(), L'\0');
  DWORD n = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen.h, back.data(), static_cast<DWORD>(back.size()),
                                          info.dwCursorPosition, &n));
  back.resize(n);
  EXPECT_TRUE(back == expected);
}

TEST(Win32Output, TestSinkReplacesStandardOutput) {
  struct Recorder : platform::OutputSink {
    std::string text;
    void Write(std::string_view t) override { text += t; }
    void Flush() override {}
    void FlushIfInteractive() override {}
  } rec;
  platform::SetOutputSinkForTesting(&rec);
  platform::Out().Write("x");
  EXPECT_EQ(&platform::Out(), &rec);
  platform::SetOutputSinkForTesting(nullptr);
  EXPECT_NE(&platform::Out(), static_cast<platform::OutputSink*>(&rec));
  EXPECT_EQ(rec.text, "x");
}

// ---- Standard error ------------------------------------------------------------------------

TEST(Win32StandardError, FileGetsTheBytesAtOnceAndIsNoTerminal) {
  TempDir tmp;
  std::string path = tmp.Path("err.txt");
  Handle file(OpenForWriting(path));
  ASSERT_TRUE(file.ok());
  struct Restore {
    HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
    ~Restore() { SetStdHandle(STD_ERROR_HANDLE, saved); }
  } restore;
  SetStdHandle(STD_ERROR_HANDLE, file.h);
  EXPECT_FALSE(platform::ErrorIsTerminal());
  platform::WriteError("\rListed directories: 7 \xC3\xA4");
  EXPECT_EQ(ReadFileBytes(path), "\rListed directories: 7 \xC3\xA4");
  SetStdHandle(STD_ERROR_HANDLE, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(platform::ErrorIsTerminal());
  platform::WriteError("nowhere");  // ignored
}

// ---- Process --------------------------------------------------------------------------------

// The child half of the process test below: started with a crafted command
// line, it writes what the platform layer reads from it through standard
// output redirected to a file, and ends through ExitNow without flushing.
const wchar_t kChildOutVar[] = L"VACORA_WIN32_TEST_CHILD_OUT";

TEST(ChildProcess, DISABLED_DumpArgs) {
  wchar_t out[4096];
  DWORD n = GetEnvironmentVariableW(kChildOutVar, out, 4096);
  if (n == 0 || n >= 4096) GTEST_SKIP() << "runs only as the child of ProcessArgsAndExitNow";
  // The handle ends with the process, which ExitNow ends right here.
  HANDLE file = CreateFileW(out, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_OUTPUT_HANDLE, file);
  for (const std::string& a : platform::ProcessArgs()) platform::Out().Write("[" + a + "]\n");
  platform::Out().Write("raw:" + platform::RawCommandLine() + "\n");
  platform::ExitNow(7);
}

TEST(Win32Process, ProcessArgsAndExitNow) {
  TempDir tmp;
  std::string out_path = tmp.Path("child.txt");
  std::wstring exe(32768, L'\0');
  exe.resize(GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size())));
  ASSERT_FALSE(exe.empty());

  // Entry 0 names a program that does not exist: ProcessArgs must give the
  // real path instead.
  std::wstring cmd =
      L"fake-name.exe --gtest_also_run_disabled_tests --gtest_filter=ChildProcess.DISABLED_DumpArgs "
      L"\"two words\" \u00E4\u00DF \xD83D\xDE00 a\xD800 \"\" last";
  ASSERT_TRUE(SetEnvironmentVariableW(kChildOutVar, Widen(out_path).c_str()));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                nullptr, &si, &pi);
  SetEnvironmentVariableW(kChildOutVar, nullptr);
  ASSERT_TRUE(started) << GetLastError();
  Handle process(pi.hProcess), thread(pi.hThread);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 7u);

  std::string exe_utf8(exe.size() * 3, '\0');
  exe_utf8.resize(WideCharToMultiByte(CP_UTF8, 0, exe.data(), static_cast<int>(exe.size()), exe_utf8.data(),
                                      static_cast<int>(exe_utf8.size()), nullptr, nullptr));
  std::string expected = "[" + exe_utf8 + "]\n" +
                         "[--gtest_also_run_disabled_tests]\n"
                         "[--gtest_filter=ChildProcess.DISABLED_DumpArgs]\n"
                         "[two words]\n"
                         "[\xC3\xA4\xC3\x9F]\n"
                         "[\xF0\x9F\x98\x80]\n"
                         "[a\xED\xA0\x80]\n"
                         "[]\n"
                         "[last]\n"
                         "raw:fake-name.exe --gtest_also_run_disabled_tests "
                         "--gtest_filter=ChildProcess.DISABLED_DumpArgs \"two words\" "
                         "\xC3\xA4\xC3\x9F \xF0\x9F\x98\x80 a\xED\xA0\x80 \"\" last\n";
  // Exactly once: ExitNow flushed it, and nothing wrote it again at exit.
  EXPECT_EQ(ReadFileBytes(out_path), expected);
}

// The child half of the interrupt test below: it waits for the interrupt with
// a line still buffered, then writes its summary and ends as the run does.
const wchar_t kInterruptDirVar[] = L"VACORA_WIN32_TEST_INTERRUPT_DIR";

TEST(ChildProcess, DISABLED_WaitForInterrupt) {
  wchar_t dir[4096];
  DWORD n = GetEnvironmentVariableW(kInterruptDirVar, dir, 4096);
  if (n == 0 || n >= 4096) GTEST_SKIP() << "runs only as the child of InterruptEndsAfterTheSummary";
  const std::wstring base(dir, n);
  // The handle ends with the process.
  HANDLE out = CreateFileW((base + L"\\out.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  platform::CatchInterrupts();
  platform::Out().Write("attempt line\n");
  Handle ready(
      CreateFileW((base + L"\\ready").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  for (int i = 0; i < 2000 && !platform::Interrupted(); ++i) Sleep(10);
  platform::Out().Write("summary\n");
  platform::EndIfInterrupted();
  platform::ExitNow(0);
}

// Ctrl+C reaches a program under Wine as the Linux SIGINT, which the test can
// send to the child by its process id; on Windows the child would need a
// console of its own.
TEST(Win32Process, InterruptEndsAfterTheSummaryWithCodeOne) {
  if (!test_links::UnderWine()) GTEST_SKIP() << "the interrupt is sent as a Linux signal under Wine";
  wchar_t prefix[4096];
  DWORD n = GetEnvironmentVariableW(L"WINEPREFIX", prefix, 4096);
  if (n == 0 || n >= 4096) GTEST_SKIP() << "WINEPREFIX is not set, so the child could not share the prefix";
  std::wstring exe(32768, L'\0');
  exe.resize(GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size())));
  std::string exe_utf8(exe.begin(), exe.end());  // an ASCII path under Wine
  TempDir tmp;
  const std::string unix_dir = test_links::UnixPath(tmp.path());
  const std::string unix_exe = test_links::UnixPath(exe_utf8);
  ASSERT_FALSE(unix_dir.empty() || unix_exe.empty());
  const std::string cmd =
      "cd '" + unix_dir + "' || exit 1; W=/usr/lib/wine/wine64; [ -x $W ] || W=wine64; " +
      "VACORA_WIN32_TEST_INTERRUPT_DIR='" + tmp.path() + "' WINEPREFIX='" + std::string(prefix, prefix + n) +
      "' WINEDEBUG=-all $W '" + unix_exe +
      "' --gtest_also_run_disabled_tests --gtest_filter=ChildProcess.DISABLED_WaitForInterrupt "
      ">/dev/null 2>&1 & pid=$!; i=0; while [ ! -e ready ] && [ $i -lt 600 ]; do sleep 0.05; "
      "i=$((i+1)); done; kill -INT $pid; wait $pid; echo $? > code";
  ASSERT_TRUE(test_links::RunUnixCommand(cmd));
  EXPECT_EQ(ReadFileBytes(tmp.Path("code")), "1\n");
  EXPECT_EQ(ReadFileBytes(tmp.Path("out.txt")), "attempt line\nsummary\n");
}

}  // namespace
