/*
 * Checks the path conversions and the entry filters on literal values, without searching any
 * directory. The conversion test follows the platform: it expects unchanged paths where the prefix
 * is empty and the Windows forms elsewhere. The filter test runs each entry through both filters,
 * with and without reparse points.
 */
#include "fileutils/dir_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// ---- Long-path form -------------------------------------------------------------

TEST(LongPath, AddAndRemove) {
  if (kLongPathPrefix.empty()) {
    // Paths go to the OS as they are.
    EXPECT_EQ(AddLongPathPrefix("/data/x"), "/data/x");
    EXPECT_EQ(RemoveLongPathPrefix("/data/x"), "/data/x");
    EXPECT_EQ(AddLongPathPrefix(""), "");
    return;
  }
  // A path that already has the prefix comes back unchanged, so adding it twice does no harm. An
  // empty path becomes the bare prefix, and forward slashes are not converted.
  struct Case {
    std::string in, added;
  } cases[] = {
      {"C:\\Data", "\\\\?\\C:\\Data"},
      {"\\\\?\\C:\\Data", "\\\\?\\C:\\Data"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"", "\\\\?\\"},
      {"C:/Data", "\\\\?\\C:/Data"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddLongPathPrefix(c.in), c.added) << c.in;
  EXPECT_EQ(RemoveLongPathPrefix("\\\\?\\C:\\Data"), "C:\\Data");
  EXPECT_EQ(RemoveLongPathPrefix("C:\\Data"), "C:\\Data");
  // The prefix is removed from the middle too, joining what stands on either side.
  EXPECT_EQ(RemoveLongPathPrefix("x\\\\?\\y"), "xy");
}

// ---- Entry filters -----------------------------------------------------------------

TEST(EntryFilters, TellFilesFromDirectories) {
  using platform::kAttrDirectory;
  using platform::kAttrReparsePoint;
  // No row is both file and directory. The dot names fail all four columns, while "..." is an
  // ordinary name.
  struct Case {
    const char* name;
    uint32_t attr;
    bool file_with, file_without, dir_with, dir_without;  // with/without reparse points
  } cases[] = {
      {"f", 0x20, true, true, false, false},
      {"hidden", 0x2 | 0x4 | 0x1, true, true, false, false},
      {"flink", kAttrReparsePoint, true, false, false, false},
      {"d", kAttrDirectory, false, false, true, true},
      {"dh", kAttrDirectory | 0x6, false, false, true, true},
      {"junction", kAttrDirectory | kAttrReparsePoint, false, false, true, false},
      {".", kAttrDirectory, false, false, false, false},
      {"..", kAttrDirectory, false, false, false, false},
      {"...", kAttrDirectory, false, false, true, true},
      {".x", 0, true, true, false, false},
  };
  for (const auto& c : cases) {
    SearchEntry e{c.name, c.attr};
    EXPECT_EQ(IsFileEntry(e, true), c.file_with) << c.name;
    EXPECT_EQ(IsFileEntry(e, false), c.file_without) << c.name;
    EXPECT_EQ(IsDirEntry(e, true), c.dir_with) << c.name;
    EXPECT_EQ(IsDirEntry(e, false), c.dir_without) << c.name;
  }
}

}  // namespace
