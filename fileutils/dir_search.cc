/*
 * Converts paths between listing and long-path form and tells files from subdirectories among
 * search entries. On a platform without a prefix both conversions return the path unchanged.
 */
#include "fileutils/dir_search.h"

std::string AddLongPathPrefix(const std::string& Path) {
  if (LongPathPrefix.empty()) return Path;
  // Keeps the prefix from being added twice, so callers may pass either form.
  if (Path.size() >= 2 && Path[0] == '\\' && Path[1] == '\\') return Path;
  return std::string(LongPathPrefix) + Path;
}

std::string RemoveLongPathPrefix(const std::string& Path) {
  if (LongPathPrefix.empty()) return Path;
  size_t at = Path.find(LongPathPrefix);
  if (at == std::string::npos) return Path;
  return Path.substr(0, at) + Path.substr(at + LongPathPrefix.size());
}

std::string LongBase(const std::string& Dir) {
  std::string d = AddLongPathPrefix(Dir);
  if (!d.empty() && d.back() == platform::kPathSep) d.pop_back();
  return d;
}

bool IsDotName(const std::string& Name) { return Name == "." || Name == ".."; }

bool IsFileEntry(const SearchEntry& Entry, bool IncludeReparsePoints) {
  if ((Entry.Attr & platform::kAttrDirectory) || IsDotName(Entry.Name)) return false;
  // A link to a directory carries both attribute bits, so each filter tests the directory bit
  // first.
  return IncludeReparsePoints || !(Entry.Attr & platform::kAttrReparsePoint);
}

bool IsDirEntry(const SearchEntry& Entry, bool IncludeReparsePoints) {
  if (!(Entry.Attr & platform::kAttrDirectory) || IsDotName(Entry.Name)) return false;
  return IncludeReparsePoints || !(Entry.Attr & platform::kAttrReparsePoint);
}
