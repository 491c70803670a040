// The one decision on what the rules keep, from the listing's facts, and
// the disk asked only where those cannot tell.
#include "app/rules/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Rules, KeepFromTheListingsFactsAndAskTheDiskOnlyWhenTheyCannotTell) {
  constexpr uint64_t kMainVolume = 7, kOtherVolume = 9;
  struct Case {
    const char* what;
    uint16_t flags;
    platform::EntryKind kind;
    uint64_t listed_volume;  // with kOpened: the volume the listing's open showed
    bool one_file_system;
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
    tree.Node(0).volume = tree.VolumeIndex(kMainVolume);
    const int32_t i = tree.AddChildren(0, {{"d", c.kind, 1}}, tree.VolumeIndex(c.listed_volume));
    tree.Node(i).flags = c.flags;
    const Rules rules({}, c.one_file_system);
    bool asked = false;
    const bool kept = rules.Keeps(tree, i, [&](platform::FileId& id) {
      asked = true;
      if (c.disk_volume < 0) return false;
      id.volume = static_cast<uint64_t>(c.disk_volume);
      return true;
    });
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(asked, c.asks_disk);
  }
}

TEST(Rules, ExcludeByTheCompiledMasks) {
  const Rules rules({"cache*", "?mp"}, false);
  EXPECT_TRUE(rules.HasExclusions());
  EXPECT_TRUE(rules.Excludes("CACHE-1"));
  EXPECT_TRUE(rules.Excludes("tmp"));
  EXPECT_FALSE(rules.Excludes("src"));
  EXPECT_FALSE(Rules({}, false).HasExclusions());
}

}  // namespace
