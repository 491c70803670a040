// The one decision on what the rules keep, from the listing's facts, and
// the disk asked only where those cannot tell.
#include "app/rules/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each case sets a node's flags by hand, as a listing would have left them, and checks two things:
// whether the node is kept and whether the callback was called. "Opened on another volume" also
// carries kEntered, so it fails if the entered test is made before the volumes are compared.
TEST(Rules, KeepFromTheListingsFactsAndAskTheDiskOnlyWhenTheyCannotTell) {
  constexpr uint64_t kMainVolume = 7, kOtherVolume = 9;
  struct Case {
    const char* what;
    uint16_t flags;
    platform::EntryKind kind;
    uint64_t listed_volume;  // with kOpened: the volume the listing's open showed
    bool one_file_system;
    // Signed, unlike the volumes in the tree, so that -1 can stand for an open that fails.
    int disk_volume;  // what an open shows now; -1: it cannot be opened
    bool kept;
    bool asks_disk;
  };
  using platform::EntryKind;
  const std::vector<Case> cases = {
      {"plain", kEntered | kOpened, EntryKind::Dir, kMainVolume, true, -1, false, false},
      {"excluded link", kExcluded, EntryKind::DirLink, 0, false, -1, true, false},
      {"holds what is excluded", kHoldsExcluded | kEntered, EntryKind::Dir, 0, false, -1, true, false},
      {"too young", kTooYoung, EntryKind::Dir, 0, false, -1, true, false},
      {"foreign as listed", kForeign, EntryKind::DirLink, 0, true, -1, true, false},
      {"foreign ignored without the option", kForeign, EntryKind::DirLink, 0, false, -1, false, false},
      {"opened on another volume", kOpened | kEntered, EntryKind::Dir, kOtherVolume, true, -1, true, false},
      {"link entered", kEntered, EntryKind::DirLink, 0, true, kOtherVolume, false, false},
      {"not opened, now on this volume", 0, EntryKind::Dir, 0, true, int{kMainVolume}, false, true},
      {"not opened, now on another", 0, EntryKind::Dir, 0, true, int{kOtherVolume}, true, true},
      {"not opened and cannot be", 0, EntryKind::DirLink, 0, true, -1, false, true},
      {"not opened, option off", 0, EntryKind::Dir, 0, false, int{kOtherVolume}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListedTree tree("M");
    // Nodes hold an index into the tree's volumes, not the volume itself, so both the main and the
    // listed volume go through VolumeIndex. Cases that were not opened record volume 0, which
    // differs from 7: reading it without kOpened would wrongly keep "not opened, now on this
    // volume".
    tree.Node(0).volume = tree.VolumeIndex(kMainVolume);
    const int32_t i = tree.AddChildren(0, {{"d", c.kind, 1}}, tree.VolumeIndex(c.listed_volume));
    tree.Node(i).flags = c.flags;
    // The protections are left at their default, off, so Keeps skips its identity check and any
    // question comes from the file system rule alone. With flags 0 and the disk showing volume 9,
    // 9 != 7 keeps the node; with 7 it does not.
    const Rules rules({}, c.one_file_system);
    bool asked = false;
    const bool kept = rules.Keeps(tree, i, [&](platform::FileId& id) {
      asked = true;
      // A failed open leaves the identity unfilled, and the node is then not kept.
      if (c.disk_volume < 0) return false;
      id.volume = static_cast<uint64_t>(c.disk_volume);
      return true;
    });
    EXPECT_EQ(kept, c.kept);
    // Checked apart from the result, because a needless open would still give the right answer.
    EXPECT_EQ(asked, c.asks_disk);
  }
}

// '*' takes any rest of the name and '?' one character, so "?mp" matches "tmp". "CACHE-1" is
// expected to match on every platform, unlike the markers of ExcludeIfPresent, whose case counts
// where the file system's does.
TEST(Rules, ExcludeByTheCompiledMasks) {
  const Rules rules({"cache*", "?mp"}, false);
  EXPECT_TRUE(rules.HasExclusions());
  EXPECT_TRUE(rules.Excludes("CACHE-1"));
  EXPECT_TRUE(rules.Excludes("tmp"));
  EXPECT_FALSE(rules.Excludes("src"));
  EXPECT_FALSE(Rules({}, false).HasExclusions());
}

// Answers the rules' questions about one entry, and records which they asked.
class Answers final : public Rules::EntryQuestions {
 public:
  Answers(bool trusted, platform::FileTime modified, bool plain)
      : trusted_(trusted), modified_(modified), plain_(plain) {}
  // Each answer first appends its letter to asked_ (L for the link, T for the time, F for the
  // file) and then returns the value given at construction. The string thus shows which questions
  // were put, how often and in what order.
  bool TrustsLink() override { return asked_ += 'L', trusted_; }
  platform::FileTime Modified() override { return asked_ += 'T', modified_; }
  bool PlainFile() override { return asked_ += 'F', plain_; }
  const std::string& Asked() const { return asked_; }

 private:
  bool trusted_;
  platform::FileTime modified_;
  bool plain_;
  std::string asked_;
};

// Each row gives one entry, the settings, the disk's answers and the whole verdict. Several rows
// hold answers that must go unused: "link with --no-follow" has a trusted owner, yet follow_links
// is tested first and nothing is asked. "Excluded link" has the same setting but comes out
// Excluded, because the masks are tried before links are judged.
TEST(Rules, ClassifyEachEntryAskingTheDiskOnlyWhatARuleNeeds) {
  using Kind = Rules::EntryVerdict::Kind;
  using platform::EntryKind;
  // kOld lies before any moment the rule can compute and kNew after it, so the outcome does not
  // depend on the clock.
  constexpr platform::FileTime kOld = 1, kNew = INT64_MAX - 1, kNoTime = platform::kUnknownTime;
  struct Case {
    const char* what;
    EntryKind kind;
    const char* name;
    uint32_t attr;
    platform::FileTime listed_time;  // as the listing gave it
    // min_age is only a switch here; the loop turns it into 1000 nanoseconds or -1.
    bool follow_links, keep_special, min_age, junk_allowed;
    bool trusted, plain;  // the disk's answers
    Kind verdict;
    KeepReason kept;
    uint16_t flags;
    bool guard;
    // The exact letters expected from Answers; an empty string means that the disk must not be
    // asked at all.
    const char* asked;
  };
  // Where the platform has no special attributes, -k has nothing to keep and the flag expected
  // below is 0.
  const bool special = platform::kHasSpecialAttributes;
  const std::vector<Case> cases = {
      {"a file", EntryKind::Other, "f", 0, kOld, true, false, false, true, true, true, Kind::Content,
       KeepReason::None, 0, false, ""},
      {"junk", EntryKind::Other, "Thumbs.db", 0, kOld, true, false, false, true, true, true, Kind::Junk,
       KeepReason::None, 0, false, "F"},
      {"junk in a link's target", EntryKind::Other, "Thumbs.db", 0, kOld, true, false, false, false, true,
       true, Kind::Content, KeepReason::None, 0, false, ""},
      {"junk name, not a plain file", EntryKind::Other, ".DS_Store", 0, kOld, true, false, false, true, true,
       false, Kind::Content, KeepReason::None, 0, false, "F"},
      {"hidden junk with -k", EntryKind::Other, ".DS_Store", platform::kAttrHidden, kOld, true, true, false,
       true, true, true, Kind::Content, KeepReason::None, 0, false, ""},
      {"excluded", EntryKind::Dir, "cache-1", 0, kOld, true, false, false, true, true, true, Kind::Excluded,
       KeepReason::None, 0, true, ""},
      {"excluded link", EntryKind::DirLink, "cache-1", 0, kOld, false, false, false, true, true, true,
       Kind::Excluded, KeepReason::None, 0, true, ""},
      {"link with --no-follow", EntryKind::DirLink, "l", 0, kOld, false, false, false, true, true, true,
       Kind::Content, KeepReason::None, 0, false, ""},
      {"link of an untrusted owner", EntryKind::DirLink, "l", 0, kOld, true, false, false, true, false, true,
       Kind::Content, KeepReason::None, 0, false, "L"},
      {"trusted link", EntryKind::DirLink, "l", 0, kOld, true, false, false, true, true, true, Kind::Listed,
       KeepReason::None, 0, false, "L"},
      {"a directory", EntryKind::Dir, "d", 0, kOld, true, false, false, true, true, true, Kind::Listed,
       KeepReason::None, 0, false, ""},
      {"too young as listed", EntryKind::Dir, "d", 0, kNew, true, false, true, true, true, true, Kind::Listed,
       KeepReason::None, kTooYoung, false, ""},
      {"old as listed", EntryKind::Dir, "d", 0, kOld, true, false, true, true, true, true, Kind::Listed,
       KeepReason::None, 0, false, ""},
      {"no time listed: asked", EntryKind::Dir, "d", 0, kNoTime, true, false, true, true, true, true,
       Kind::Listed, KeepReason::None, 0, false, "T"},
      {"repository metadata", EntryKind::Dir, ".git", 0, kOld, true, false, false, true, true, true,
       Kind::Listed, KeepReason::GitMetadata, 0, true, ""},
      {"special with -k", EntryKind::Dir, "d", platform::kAttrSystem, kOld, true, true, false, true, true,
       true, Kind::Listed, KeepReason::None, special ? kSpecialKept : uint16_t{0}, false, ""},
      {"special without -k", EntryKind::Dir, "d", platform::kAttrSystem, kOld, true, false, false, true, true,
       true, Kind::Listed, KeepReason::None, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The built-in protections are on for every row, which is how ".git" gets its reason. The
    // JunkFiles are built from an empty list and still match Thumbs.db and .DS_Store.
    const Rules rules({"cache*"}, false, {true, {}}, JunkFiles({}),
                      {c.follow_links, c.keep_special, c.min_age ? platform::FileTime{1000} : -1});
    platform::DirEntryInfo e;
    e.name = c.name;
    e.kind = c.kind;
    e.attr = c.attr;
    e.modified = c.listed_time;
    // The disk's time is kOld for every row. In "no time listed: asked" the unknown time is
    // replaced by it, so the directory is not too young: taking the unknown time as it stands
    // would set kTooYoung.
    Answers ask(c.trusted, kOld, c.plain);
    // Classify is called directly, with no tree or listing, so flags and reason are seen before
    // anything is recorded.
    const Rules::EntryVerdict v = rules.Classify(e, rules.MinAgeNow(), c.junk_allowed, ask);
    EXPECT_EQ(v.kind, c.verdict);
    EXPECT_EQ(v.kept, c.kept);
    EXPECT_EQ(v.flags, c.flags);
    // True for excluded names and for repository metadata, whose identities must stay out of
    // links' reach; too young or special directories are kept without it.
    EXPECT_EQ(v.guard_identity, c.guard);
    EXPECT_EQ(ask.Asked(), c.asked);
  }
}

}  // namespace
