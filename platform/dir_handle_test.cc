// The handle-based directory access both builds share: opening by one name
// relative to an open directory, listing with kinds and identities, and a
// removal that reaches only the listed object.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/test_links.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::DirHandle;
using platform::EntryKind;
using platform::FileId;
using platform::OsError;
using platform::RemoveStatus;
using testing_support::TempDir;

#ifdef _WIN32
constexpr OsError kNotEmpty = 145;  // ERROR_DIR_NOT_EMPTY
#else
constexpr OsError kNotEmpty = ENOTEMPTY;
#endif

std::string OsPath(const std::string& p) { return std::string(platform::kLongPathPrefix) + p; }

DirHandle Open(const std::string& path) {
  OsError e = -1;
  DirHandle h = DirHandle::OpenPath(OsPath(path), e);
  EXPECT_EQ(e, 0) << path;
  EXPECT_TRUE(h.IsOpen()) << path;
  return h;
}

FileId IdOf(const DirHandle& h) {
  FileId id;
  EXPECT_TRUE(h.Id(id));
  return id;
}

struct Listed {
  EntryKind kind;
  uint64_t file;
};

std::map<std::string, Listed> List(const DirHandle& dir) {
  std::map<std::string, Listed> out;
  EXPECT_EQ(dir.ReadEntries([&](const platform::DirEntryInfo& e) {
    out[std::string(e.name)] = {e.kind, e.file};
    return true;
  }),
            0);
  return out;
}

void Rename(const std::string& from, const std::string& to) {
  std::filesystem::rename(std::filesystem::path(from), std::filesystem::path(to));
}

TEST(DirHandle, OpensByPathAndByOneNameRelativeToTheParent) {
  TempDir t;
  t.MakeDirs("sub/inner");
  t.MakeFile("file.txt");
  DirHandle root = Open(t.path());
  OsError e = -1;
  DirHandle sub = root.OpenChild("sub", false, e);
  ASSERT_EQ(e, 0);
  ASSERT_TRUE(sub.IsOpen());
  DirHandle inner = sub.OpenChild("inner", false, e);
  ASSERT_EQ(e, 0);
  EXPECT_EQ(IdOf(inner), IdOf(Open(t.Path("sub/inner"))));
  EXPECT_EQ(IdOf(sub).volume, IdOf(root).volume);
  EXPECT_FALSE(IdOf(sub) == IdOf(root));

  // Moving hands the handle over; the moved-from one holds nothing.
  DirHandle moved = std::move(sub);
  EXPECT_FALSE(sub.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_TRUE(moved.IsOpen());
  moved = std::move(inner);
  EXPECT_EQ(IdOf(moved), IdOf(Open(t.Path("sub/inner"))));

  for (const char* name : {"missing", "file.txt"}) {
    e = 0;
    EXPECT_FALSE(root.OpenChild(name, false, e).IsOpen()) << name;
    EXPECT_NE(e, 0) << name;
  }
  for (const char* rel : {"missing", "file.txt"}) {
    e = 0;
    EXPECT_FALSE(DirHandle::OpenPath(OsPath(t.Path(rel)), e).IsOpen()) << rel;
    EXPECT_NE(e, 0) << rel;
  }
}

// A worker with a handle table of its own opens and reads a directory; a
// thread of another table reaches the very same open through a copy of its
// own, which lists everything, although the original was read to its end.
// Where every thread may use the handle as it is, it is used so.
TEST(DirHandle, AnotherThreadWorksThroughACopyOfTheSameOpen) {
  TempDir t;
  t.MakeDirs("d/a");
  t.MakeDirs("d/b");
  t.MakeFile("d/f");
  std::promise<void> opened, done;
  std::shared_future<void> finish = done.get_future().share();
  DirHandle h;
  std::thread owner([&] {
    platform::UseOwnHandleTableAndCredentials();
    h = Open(t.Path("d"));
    EXPECT_EQ(List(h).size(), 3u);
    opened.set_value();
    finish.wait();
    h = DirHandle();
  });
  opened.get_future().wait();
  std::thread taker([&] {
    platform::UseOwnHandleTableAndCredentials();
    OsError e = 0;
    DirHandle copy;
    const DirHandle* use = &h;
    if (!h.UsableHere()) {
      copy = h.CopyHere(e);
      ASSERT_EQ(e, 0);
      ASSERT_TRUE(copy.IsOpen());
      use = &copy;
    }
    EXPECT_EQ(IdOf(*use), IdOf(Open(t.Path("d"))));
    const auto listed = List(*use);
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_TRUE(listed.count("a") && listed.count("b") && listed.count("f"));
    DirHandle child = use->OpenChild("a", false, e);
    EXPECT_TRUE(child.IsOpen());
  });
  taker.join();
  done.set_value();
  owner.join();
}

TEST(DirHandle, ListsEveryEntryWithKindAndTheIdentityItsOpenShows) {
  TempDir t;
  t.MakeDirs("sub");
  t.MakeDirs("empty");
  t.MakeFile("file.txt");
  // More entries than one read of the OS returns, so the read must go on.
  auto long_name = [](int i) { return std::to_string(i).append(60, 'p'); };
  for (int i = 0; i < 600; ++i) t.MakeFile(long_name(i));
  DirHandle root = Open(t.path());
  std::map<std::string, Listed> seen = List(root);
  EXPECT_EQ(seen.size(), 603u);
  EXPECT_EQ(seen.count("."), 0u);
  EXPECT_EQ(seen.count(".."), 0u);
  EXPECT_EQ(seen.count(long_name(599)), 1u);
  EXPECT_EQ(seen["file.txt"].kind, EntryKind::Other);
  for (const char* name : {"sub", "empty"}) {
    ASSERT_EQ(seen[name].kind, EntryKind::Dir) << name;
    OsError e = -1;
    DirHandle child = root.OpenChild(name, false, e);
    ASSERT_TRUE(child.IsOpen()) << name;
    EXPECT_EQ(seen[name].file, IdOf(child).file) << name;
    if (child.OpenedWithinParentMount()) {
      EXPECT_EQ(IdOf(child).volume, IdOf(root).volume) << name;
    }
  }
  // The directory's own entry tells its identity, where the listing has one.
  EXPECT_EQ(root.ReadEntries([](const platform::DirEntryInfo&) { return true; }), 0);
#ifdef _WIN32
  EXPECT_EQ(root.ListedSelf(), 0u);
#else
  EXPECT_EQ(root.ListedSelf(), IdOf(root).file);
#endif

  // A second read starts from the beginning again; a callback can stop it.
  EXPECT_EQ(List(root).size(), 603u);
  int calls = 0;
  EXPECT_EQ(root.ReadEntries([&](const platform::DirEntryInfo&) { return ++calls < 2; }), 0);
  EXPECT_EQ(calls, 2);
}

TEST(DirHandle, DirectoryLinkIsListedAsLinkAndOpenedOnlyWhenFollowed) {
  TempDir t;
  std::string target = t.MakeDirs("target");
  t.MakeFile("target/keep");
  test_links::DirLink link(target, t.Path("link"));
  if (!link.ok()) GTEST_SKIP() << link.why();
  DirHandle root = Open(t.path());
  std::map<std::string, Listed> seen = List(root);
  ASSERT_EQ(seen.count("link"), 1u);
  EXPECT_EQ(seen["link"].kind, EntryKind::DirLink);
  EXPECT_EQ(seen["target"].kind, EntryKind::Dir);

  OsError e = -1;
  DirHandle followed = root.OpenChild("link", true, e);
  ASSERT_EQ(e, 0);
  EXPECT_EQ(IdOf(followed), IdOf(Open(target)));

  e = 0;
  DirHandle not_followed = root.OpenChild("link", false, e);
  if (not_followed.IsOpen() && test_links::UnderWine()) {
    GTEST_SKIP() << "Wine opens a Linux link's target even when the link itself is asked for; "
                    "the identity the listing recorded is what tells them apart there";
  }
  EXPECT_FALSE(not_followed.IsOpen());
  EXPECT_NE(e, 0);
  EXPECT_FALSE(platform::OsErrorMessage(e).empty());
}

// One removal per case: the child "d" is listed, something may happen to it
// before the call, and the outcome and what is left on disk are checked.
struct RemoveCase {
  const char* what;
  std::function<void(const TempDir&)> make;     // builds the tree before the listing
  std::function<void(const TempDir&)> between;  // changes it after the listing
  EntryKind kind;                               // what the call says was listed
  bool check_file;                              // hand the listed file index over
  RemoveStatus want;
  OsError want_error;
  bool d_stays;
};

TEST(DirHandle, KnowsWhatAChildLeadsToAndEveryDirectoryAbove) {
  TempDir t;
  std::string target = t.MakeDirs("a/b/c");
  DirHandle root = Open(t.path());
  DirHandle a = Open(t.Path("a"));
  DirHandle b = Open(t.Path("a/b"));
  DirHandle c = Open(t.Path("a/b/c"));
  FileId id;
  ASSERT_TRUE(a.ChildId("b", id));
  EXPECT_EQ(id, IdOf(b));
  EXPECT_FALSE(a.ChildId("missing", id));

  // From c up: b, a, the temporary directory, and so on to a root, which
  // has no parent of its own and ends the list.
  std::vector<FileId> up;
  ASSERT_TRUE(c.AncestorIds(up));
  ASSERT_GE(up.size(), 3u);
  EXPECT_EQ(up[0], IdOf(b));
  EXPECT_EQ(up[1], IdOf(a));
  EXPECT_EQ(up[2], IdOf(root));
  std::vector<FileId> from_root;
  ASSERT_TRUE(root.AncestorIds(from_root));
  EXPECT_EQ(from_root.size() + 3, up.size());
  std::vector<std::string> names, root_names;
  ASSERT_TRUE(c.PathNames(names));
  ASSERT_TRUE(root.PathNames(root_names));
  ASSERT_EQ(names.size(), root_names.size() + 3);
  EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
            (std::vector<std::string>{"a", "b", "c"}));

  // Through a link, what it leads to; the way up is the target's own.
  test_links::DirLink link(target, t.Path("link"));
  if (!link.ok()) GTEST_SKIP() << link.why();
  ASSERT_TRUE(root.ChildId("link", id));
  EXPECT_EQ(id, IdOf(c));
  OsError e = -1;
  DirHandle through = root.OpenChild("link", true, e);
  ASSERT_TRUE(through.IsOpen());
  std::vector<FileId> via_link;
  ASSERT_TRUE(through.AncestorIds(via_link));
  EXPECT_EQ(via_link, up);
  std::vector<std::string> names_via_link;
  ASSERT_TRUE(through.PathNames(names_via_link));
  EXPECT_EQ(names_via_link, names);
  // The tree's links are the test's own, made by the user running it.
  EXPECT_TRUE(root.TrustsLink("link"));
}

TEST(DirHandle, RemoveChildReachesOnlyTheListedObject) {
  auto nothing = [](const TempDir&) {};
  auto empty_d = [](const TempDir& t) { t.MakeDirs("d"); };
  auto replace_d = [](const TempDir& t) {  // the old one stays elsewhere, so the index differs
    Rename(t.Path("d"), t.Path("old"));
    t.MakeDirs("d");
  };
  const RemoveCase cases[] = {
      {"empty directory", empty_d, nothing, EntryKind::Dir, true, RemoveStatus::Removed, 0, false},
      {"gone before its turn", empty_d,
       [](const TempDir& t) { ASSERT_EQ(platform::RemoveDir(OsPath(t.Path("d"))), 0); }, EntryKind::Dir, true,
       RemoveStatus::Gone, 0, false},
      {"replaced by another directory", empty_d, replace_d, EntryKind::Dir, true, RemoveStatus::Changed, 0,
       true},
      {"replaced, index not checked", empty_d, replace_d, EntryKind::Dir, false, RemoveStatus::Removed, 0,
       false},
      {"replaced by a file", empty_d,
       [](const TempDir& t) {
         Rename(t.Path("d"), t.Path("old"));
         t.MakeFile("d");
       },
       EntryKind::Dir, false, RemoveStatus::Changed, 0, true},
      {"not empty", [](const TempDir& t) { t.MakeFile("d/f"); }, nothing, EntryKind::Dir, true,
       RemoveStatus::Refused, kNotEmpty, true},
      {"filled after the listing", empty_d, [](const TempDir& t) { t.MakeFile("d/f"); }, EntryKind::Dir, true,
       RemoveStatus::Refused, kNotEmpty, true},
  };
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    c.make(t);
    DirHandle root = Open(t.path());
    const uint64_t listed = List(root)["d"].file;
    c.between(t);
    platform::RemoveResult r = root.RemoveChild("d", c.kind, c.check_file ? listed : 0, false);
    EXPECT_EQ(r.status, c.want);
    EXPECT_EQ(r.error, c.want_error);
    if (r.error != 0) {
      EXPECT_FALSE(platform::OsErrorMessage(r.error).empty());
    }
    EXPECT_EQ(t.Exists("d"), c.d_stays);
  }
}

// The attack a removal must resist: a listed directory replaced by a link to
// an empty directory elsewhere must not take that directory with it.
TEST(DirHandle, RemoveChildNeverFollowsALink) {
  TempDir t;
  t.MakeDirs("d");
  std::string outside = t.MakeDirs("outside");
  DirHandle root = Open(t.path());
  const uint64_t listed = List(root)["d"].file;
  Rename(t.Path("d"), t.Path("old"));
  test_links::DirLink link(outside, t.Path("d"));
  if (!link.ok()) GTEST_SKIP() << link.why();
  EXPECT_EQ(root.RemoveChild("d", EntryKind::Dir, listed, false).status, RemoveStatus::Changed);
  EXPECT_TRUE(t.Exists("outside"));
  EXPECT_TRUE(t.Exists("d"));
  if (test_links::UnderWine()) {
    GTEST_SKIP() << "Wine opens a Linux link's target even when the link itself is asked for, so "
                    "without the listed identity nothing there tells the two apart";
  }
  // Without the identity the kind alone shows the link.
  EXPECT_EQ(root.RemoveChild("d", EntryKind::Dir, 0, false).status, RemoveStatus::Changed);
  EXPECT_TRUE(t.Exists("outside"));
  EXPECT_TRUE(t.Exists("d"));
}

TEST(DirHandle, RemovingALinkRemovesTheLinkAndNotItsTarget) {
  TempDir t;
  std::string target = t.MakeDirs("target");  // empty: the OS would remove it if asked
  test_links::DirLink link(target, t.Path("link"));
  if (!link.ok()) GTEST_SKIP() << link.why();
  DirHandle root = Open(t.path());
  Listed listed = List(root)["link"];
  ASSERT_EQ(listed.kind, EntryKind::DirLink);
  platform::RemoveResult r = root.RemoveChild("link", EntryKind::DirLink, listed.file, false);
  EXPECT_TRUE(t.Exists("target"));
  if (test_links::UnderWine()) {
    // Refused, never by removing the target in the link's place.
    EXPECT_EQ(r.status, RemoveStatus::Refused);
    EXPECT_NE(r.error, 0);
    EXPECT_TRUE(t.Exists("link"));
    GTEST_SKIP() << "Wine opens a Linux link's target, not the link, so the link cannot be "
                    "removed there";
  }
  EXPECT_EQ(r.status, RemoveStatus::Removed);
  EXPECT_FALSE(t.Exists("link"));

  // A listed link that a real directory replaced is left alone.
  test_links::DirLink again(target, t.Path("link"));
  ASSERT_TRUE(again.ok());
  listed = List(root)["link"];
  Rename(t.Path("link"), t.Path("old"));
  t.MakeDirs("link");
  EXPECT_EQ(root.RemoveChild("link", EntryKind::DirLink, listed.file, false).status, RemoveStatus::Changed);
  EXPECT_TRUE(t.Exists("link"));
  EXPECT_TRUE(t.Exists("target"));
}

TEST(DirHandle, ListsEntryTellsByTheIdentityTheListingGives) {
  TempDir t;
  t.MakeDirs("a");
  t.MakeDirs("b");
  DirHandle root = Open(t.path());
  const std::map<std::string, Listed> listed = List(root);
  OsError e = -1;
  EXPECT_TRUE(root.ListsEntry("a", listed.at("a").file, e));
  EXPECT_EQ(e, 0);
  // Another entry's identity, or a name not there, is not listed.
  EXPECT_FALSE(root.ListsEntry("a", listed.at("b").file, e));
  EXPECT_FALSE(root.ListsEntry("c", listed.at("a").file, e));
  // It reads through an open of its own: a read on the handle in between
  // is not disturbed.
  int seen = 0;
  EXPECT_EQ(root.ReadEntries([&](const platform::DirEntryInfo&) {
    EXPECT_TRUE(root.ListsEntry("b", listed.at("b").file, e));
    ++seen;
    return true;
  }),
            0);
  EXPECT_EQ(seen, 2);
  // A name that went is no longer listed.
  std::filesystem::remove(std::filesystem::path(t.Path("a")));
  EXPECT_FALSE(root.ListsEntry("a", listed.at("a").file, e));
  EXPECT_FALSE(root.IsMountRoot());
}

TEST(OsErrorMessage, IsOneLineOfText) {
  for (OsError code : {kNotEmpty, OsError{2}, OsError{123456}}) {
    std::string m = platform::OsErrorMessage(code);
    EXPECT_FALSE(m.empty()) << code;
    EXPECT_EQ(m.find_first_of("\r\n"), std::string::npos) << code << ": " << m;
    EXPECT_NE(m.back(), ' ') << code;
  }
}

}  // namespace
