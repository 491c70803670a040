// The protections' rules, each on a table of a directory's facts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/rules/rules.h"
#include "app/rules/bare_git_repository.h"
#include "app/rules/database_data.h"
#include "app/rules/exclude_if_present.h"
#include "app/rules/known_directories.h"
#include "app/rules/maildir.h"
#include "app/rules/min_age.h"
#include "app/rules/repository_metadata.h"

namespace {

using platform::EntryKind;

// One name and kind as a directory read would report them; the scans see nothing else of an entry.
struct Entry {
  const char* name;
  EntryKind kind;
};
// Other also covers links to files, which is why Rules::Classify asks PlainFile before it calls a
// file junk.
constexpr EntryKind kFile = EntryKind::Other;
constexpr EntryKind kDir = EntryKind::Dir;
constexpr EntryKind kLink = EntryKind::DirLink;

// Feeds the entries in table order to a freshly built scan, so no case inherits what an earlier
// one saw. Any type with a default constructor and See(name, kind) fits.
template <typename Scan>
Scan Scanned(const std::vector<Entry>& entries) {
  Scan scan;
  for (const Entry& e : entries) scan.See(e.name, e.kind);
  return scan;
}

// The whole name must match: ".gitignore" and ".git2" begin with a marker and still give None,
// while "git" lacks the dot. The empty name checks that the function looks at no first byte when
// there is none.
TEST(RepositoryMetadata, KeepsTheVersionControlSystemsOwnDirectoriesByName) {
  const struct {
    const char* name;
    KeepReason reason;
  } cases[] = {
      {".git", KeepReason::GitMetadata},
      {".hg", KeepReason::MercurialMetadata},
      {".svn", KeepReason::SubversionMetadata},
      {".bzr", KeepReason::BazaarMetadata},
      {"_darcs", KeepReason::DarcsMetadata},
      {"CVS", KeepReason::CvsMetadata},
      {".jj", KeepReason::JujutsuMetadata},
      {".pijul", KeepReason::PijulMetadata},
      {".gitignore", KeepReason::None},
      {"git", KeepReason::None},
      {".git2", KeepReason::None},
      {"", KeepReason::None},
      {"src", KeepReason::None},
      // Case counts where the file systems tell cases apart.
      {"cvs", platform::kNamesIgnoreCase ? KeepReason::CvsMetadata : KeepReason::None},
      {".GIT", platform::kNamesIgnoreCase ? KeepReason::GitMetadata : KeepReason::None},
  };
  for (const auto& c : cases) EXPECT_EQ(RepositoryMetadataName(c.name), c.reason) << c.name;
}

// A name counts only with the right kind. HEAD must be a file beside the directories objects and
// refs, and a link named refs is not enough. PG_VERSION must be a file, and MySQL needs both the
// mysql directory and ibdata1, since either may turn up alone in an ordinary folder. A mailbox
// needs all three of its directories.
TEST(ContentRules, DecideFromTheNamesAndKindsADirectoryHolds) {
  const struct {
    const char* what;
    std::vector<Entry> entries;
    bool bare_git;
    KeepReason database;
    bool mailbox;
  } cases[] = {
      {"bare repository",
       {{"HEAD", kFile}, {"objects", kDir}, {"refs", kDir}, {"config", kFile}},
       true,
       KeepReason::None,
       false},
      {"HEAD a directory",
       {{"HEAD", kDir}, {"objects", kDir}, {"refs", kDir}},
       false,
       KeepReason::None,
       false},
      {"refs a link", {{"HEAD", kFile}, {"objects", kDir}, {"refs", kLink}}, false, KeepReason::None, false},
      {"no refs", {{"HEAD", kFile}, {"objects", kDir}}, false, KeepReason::None, false},
      {"PostgreSQL", {{"PG_VERSION", kFile}, {"base", kDir}}, false, KeepReason::PostgresData, false},
      {"PG_VERSION a directory", {{"PG_VERSION", kDir}}, false, KeepReason::None, false},
      {"MySQL", {{"mysql", kDir}, {"ibdata1", kFile}, {"shop", kDir}}, false, KeepReason::MysqlData, false},
      {"a folder named mysql", {{"mysql", kDir}, {"notes", kFile}}, false, KeepReason::None, false},
      {"ibdata1 alone", {{"ibdata1", kFile}}, false, KeepReason::None, false},
      {"mailbox", {{"cur", kDir}, {"new", kDir}, {"tmp", kDir}}, false, KeepReason::None, true},
      {"two of three", {{"cur", kDir}, {"new", kDir}}, false, KeepReason::None, false},
      {"tmp a file", {{"cur", kDir}, {"new", kDir}, {"tmp", kFile}}, false, KeepReason::None, false},
  };
  // Every list goes through all three scans, so a case also checks that the other two rules do not
  // claim the directory: the PostgreSQL entries must be neither a bare repository nor a mailbox.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Scanned<BareGitScan>(c.entries).Found(), c.bare_git);
    EXPECT_EQ(Scanned<DatabaseDataScan>(c.entries).Found(), c.database);
    EXPECT_EQ(Scanned<MaildirScan>(c.entries).Found(), c.mailbox);
  }
  for (const char* part : {"cur", "new", "tmp"}) EXPECT_TRUE(MaildirScan::IsMailboxPart(part));
  EXPECT_FALSE(MaildirScan::IsMailboxPart("old"));
}

// A longer name (".nobackup2") and a shorter one ("KEE") both fail, so neither a marker's prefix
// nor its extension counts. Without markers Any() is false, which lets ContentScan::See skip the
// comparison.
TEST(ExcludeIfPresent, MarksByTheWholeName) {
  const ExcludeIfPresent tags({".nobackup", "KEEP"});
  EXPECT_TRUE(tags.Any());
  EXPECT_TRUE(tags.Marks(".nobackup"));
  EXPECT_TRUE(tags.Marks("KEEP"));
  EXPECT_FALSE(tags.Marks(".nobackup2"));
  EXPECT_FALSE(tags.Marks("KEE"));
  EXPECT_EQ(tags.Marks("keep"), platform::kNamesIgnoreCase);
  EXPECT_FALSE(ExcludeIfPresent({}).Any());
}

// An identity is the pair of volume and file: file 10 on volumes 1 and 2 is two directories with
// two reasons. The repeated pair (1, 10) keeps SystemDirectory, the reason added first. The pair
// (1, 9) is added last although it is the smallest, so lookups may not rely on the order of
// adding.
TEST(KnownDirectories, AnswerByIdentityWithTheFirstReason) {
  KnownDirectories known;
  known.Add(1, 10, KeepReason::SystemDirectory);
  known.Add(2, 10, KeepReason::UserFolder);
  known.Add(1, 10, KeepReason::UserFolder);  // known already
  known.Add(1, 9, KeepReason::SystemLayout);
  EXPECT_EQ(known.Of(1, 10), KeepReason::SystemDirectory);
  EXPECT_EQ(known.Of(2, 10), KeepReason::UserFolder);
  EXPECT_EQ(known.Of(1, 9), KeepReason::SystemLayout);
  EXPECT_EQ(known.Of(3, 10), KeepReason::None);
  EXPECT_EQ(known.Of(1, 11), KeepReason::None);
}

TEST(KeepReasons, KeysAndWordsForEveryReason) {
  // Runs over the numeric values from 1, passing over 0, and ends at UserFolder. A reason placed
  // after UserFolder is not checked until this bound moves with it.
  for (int r = 1; r <= static_cast<int>(KeepReason::UserFolder); ++r) {
    const auto reason = static_cast<KeepReason>(r);
    EXPECT_FALSE(KeepReasonKey(reason).empty()) << r;
    EXPECT_FALSE(KeepReasonText(reason).empty()) << r;
  }
  // Reasons differ in reach: metadata and system directories are kept with everything in them,
  // while a mailbox, a user folder or a layout directory is not kept whole.
  EXPECT_TRUE(KeepsWhole(KeepReason::GitMetadata));
  EXPECT_TRUE(KeepsWhole(KeepReason::SystemDirectory));
  EXPECT_FALSE(KeepsWhole(KeepReason::Mailbox));
  EXPECT_FALSE(KeepsWhole(KeepReason::UserFolder));
  EXPECT_FALSE(KeepsWhole(KeepReason::SystemLayout));
}

TEST(MinAge, TooYoungAfterTheMomentOrWithoutATime) {
  // A negative age turns the rule off, so even an unknown time is not too young.
  const MinAge none(-1);
  EXPECT_FALSE(none.Any());
  EXPECT_FALSE(none.TooYoung(platform::kUnknownTime));
  // The cast comes before the product because 3600 * 1000000000 does not fit a 32-bit int.
  const MinAge hour(platform::FileTime{3600} * 1000000000);
  EXPECT_TRUE(hour.Any());
  // With a minimum age set, a directory whose time cannot be told is treated as too young and so
  // kept. Time 0 below is an ordinary old time, so the unknown value must stay distinct from it.
  EXPECT_TRUE(hour.TooYoung(platform::kUnknownTime));
  EXPECT_TRUE(hour.TooYoung(INT64_MAX));
  EXPECT_FALSE(hour.TooYoung(0));
}

// The protections compose with the masks in the one rule set: off without
// the switch, the user's own marker always.
TEST(Rules, ProtectionsComposeWithTheMasks) {
  // The two sets differ only in the built-in switch; the mask and the marker are the same, so a
  // differing answer comes from the switch.
  const Rules on({"cache"}, false, {true, {".keep"}});
  const Rules off({"cache"}, false, {false, {".keep"}});
  EXPECT_EQ(on.KeepsWholeByName(".git"), KeepReason::GitMetadata);
  EXPECT_EQ(off.KeepsWholeByName(".git"), KeepReason::None);
  EXPECT_TRUE(on.Excludes("cache"));
  EXPECT_TRUE(off.Excludes("cache"));
  EXPECT_EQ(on.KeepsWholeByName(".hg"), KeepReason::MercurialMetadata);
  EXPECT_EQ(off.KeepsWholeByName(".hg"), KeepReason::None);
  // No mask is given here, so GuardsTargets can be true only through the built-in protections.
  EXPECT_TRUE(Rules({}, false, {true, {}}).GuardsTargets());
  EXPECT_FALSE(Rules({}, false, {false, {}}).GuardsTargets());
  for (const Rules* rules : {&on, &off}) {
    Rules::ContentScan scan = rules->Scan();
    scan.See("PG_VERSION", kFile);
    scan.See(".keep", kFile);
    // The directory holds both a database's file and the user's marker. With the protections on,
    // the database reason is tested first and wins; with them off, the database scan is never fed
    // and the marker alone decides.
    EXPECT_EQ(scan.KeptWhole(), rules == &on ? KeepReason::PostgresData : KeepReason::Tagged);
  }
}

// A node the listing marked kept is kept at its turn without the disk.
TEST(Rules, KeptNodesAreKeptWithoutAskingTheDisk) {
  ListedTree tree("M");
  const int32_t i = tree.AddChildren(0, {{"cur", EntryKind::Dir, 1}}, 0);
  // kOpened and kEntered describe a directory the listing has read, as a mailbox's part would be;
  // kKept is what must make the answer true.
  tree.Node(i).flags = kKept | kEntered | kOpened;
  tree.Node(i).reason = KeepReason::Mailbox;
  const Rules rules({}, true, {true, {}});
  bool asked = false;
  // The callback notes the call and also reports success, so a needless question shows up in
  // `asked`.
  EXPECT_TRUE(rules.Keeps(tree, i, [&](platform::FileId&) { return asked = true; }));
  EXPECT_FALSE(asked);
}

}  // namespace
