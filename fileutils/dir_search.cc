/*
 * Converts paths between listing and long-path form and sorts search entries into files and
 * subdirectories by name and attributes. Where the platform has no prefix, adding and removing it
 * return the path unchanged.
 */
#include "fileutils/dir_search.h"

std::string AddLongPathPrefix(const std::string& path) {
  if (kLongPathPrefix.empty()) return path;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return path;
  return std::string(kLongPathPrefix) + path;
}

std::string RemoveLongPathPrefix(const std::string& path) {
  if (kLongPathPrefix.empty()) return path;
  size_t at = path.find(kLongPathPrefix);
  if (at == std::string::npos) return path;
  return path.substr(0, at) + path.substr(at + kLongPathPrefix.size());
}

std::string LongBase(const std::string& dir) {
  std::string d = AddLongPathPrefix(dir);
  if (!d.empty() && d.back() == platform::kPathSep) d.pop_back();
  return d;
}

bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

bool IsFileEntry(const SearchEntry& entry, bool include_reparse_points) {
  // This test precedes the reparse-point choice, so including reparse points cannot let a
  // directory through.
  if ((entry.Attr & platform::kAttrDirectory) || IsDotName(entry.Name)) return false;
  return include_reparse_points || !(entry.Attr & platform::kAttrReparsePoint);
}

bool IsDirEntry(const SearchEntry& entry, bool include_reparse_points) {
  if (!(entry.Attr & platform::kAttrDirectory) || IsDotName(entry.Name)) return false;
  return include_reparse_points || !(entry.Attr & platform::kAttrReparsePoint);
}
