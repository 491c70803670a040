#include "fileutils/dir_enum.h"

#include <unordered_map>
#include <vector>

namespace {

using platform::kAttrDirectory;
using platform::kAttrReparsePoint;
using platform::kPathSep;

bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

// Dir in long-path form without one trailing separator.
std::string LongBase(const std::string& Dir) {
  std::string d = AddLongPathPrefix(Dir);
  if (!d.empty() && d.back() == kPathSep) d.pop_back();
  return d;
}

// The subdirectory search of one directory, with the entry-callback order of
// ListSubdirs; `found` gets each subdirectory's path (built from the search
// path's directory part) and attributes, and returns false to stop.
template <typename Found>
void ScanSubdirs(const std::string& SearchPath, bool IncludeReparsePoints,
                 const TSearchEntryCallback& OnEntry, Found&& found) {
  const std::string dirPart = SearchPath.substr(0, SearchPath.size() < 2 ? 0 : SearchPath.size() - 2);
  platform::DirSearch search(SearchPath);
  if (!search.IsOpen()) return;
  SearchEntry entry;
  int32_t count = 0;
  bool first = true;
  while (search.Next(entry)) {
    if (first) {
      first = false;
      ++count;
      if (OnEntry && !OnEntry(count)) return;
      if (IsDirEntry(entry, IncludeReparsePoints) && !found(dirPart + kPathSep + entry.Name, entry.Attr)) return;
      continue;
    }
    if (IsDirEntry(entry, IncludeReparsePoints) && !found(dirPart + kPathSep + entry.Name, entry.Attr)) return;
    ++count;
    if (OnEntry && !OnEntry(count)) return;
  }
}

// The level-by-level walk below `base` (long-path form) shared by GetDirList
// and GetFileList: each subdirectory found is appended to `into` in listing
// form and reported to OnDir. A directory link whose target is the directory
// being listed or one of its ancestors on the walked path is listed but not
// entered, so that link cycles end instead of repeating the tree under ever
// longer paths. Returns false when OnDir stopped the walk.
bool WalkLevels(const std::string& base, StringList& into, bool IncludeReparsePoints, int32_t Depth,
                const TDirFoundCallback& OnDir, const TSearchEntryCallback& OnEntry) {
  struct Node {
    int32_t parent;
    int32_t index;  // position in `into`; -1 for the start directory
  };
  std::vector<Node> nodes{{-1, -1}};
  std::unordered_map<int32_t, platform::DirIdentity> identities;

  auto longPathOf = [&](int32_t n) {
    return nodes[n].index < 0 ? base : AddLongPathPrefix(into[nodes[n].index]);
  };
  auto identityOf = [&](int32_t n) -> const platform::DirIdentity& {
    auto it = identities.find(n);
    if (it == identities.end()) it = identities.emplace(n, platform::GetDirIdentity(longPathOf(n))).first;
    return it->second;
  };
  auto leadsToAncestor = [&](const std::string& linkPath, int32_t n) {
    platform::DirIdentity target = platform::GetDirIdentity(linkPath);
    if (!target.valid) return false;
    for (int32_t a = n; a >= 0; a = nodes[a].parent) {
      if (identityOf(a) == target) return true;
    }
    return false;
  };

  const int32_t levels = Depth < 1 ? 1 : Depth;
  std::vector<int32_t> level{0}, next;
  for (int32_t l = 1; l <= levels && !level.empty(); ++l) {
    const bool walkOn = l < levels;
    next.clear();
    for (int32_t n : level) {
      bool stopped = false;
      ScanSubdirs(longPathOf(n) + kPathSep + "*", IncludeReparsePoints, OnEntry,
                  [&](const std::string& longPath, uint32_t attr) {
                    into.Add(RemoveLongPathPrefix(longPath));
                    const int32_t index = into.Count() - 1;
                    if (walkOn && (!(attr & kAttrReparsePoint) || !leadsToAncestor(longPath, n))) {
                      nodes.push_back({n, index});
                      next.push_back(static_cast<int32_t>(nodes.size() - 1));
                    }
                    if (OnDir && !OnDir(into.Count(), into[index])) {
                      stopped = true;
                      return false;
                    }
                    return true;
                  });
      if (stopped) return false;
    }
    level.swap(next);
  }
  return true;
}

}  // namespace

std::string AddLongPathPrefix(const std::string& Path) {
  if (LongPathPrefix.empty()) return Path;
  if (Path.size() >= 2 && Path[0] == '\\' && Path[1] == '\\') return Path;
  return std::string(LongPathPrefix) + Path;
}

std::string RemoveLongPathPrefix(const std::string& Path) {
  if (LongPathPrefix.empty()) return Path;
  size_t at = Path.find(LongPathPrefix);
  if (at == std::string::npos) return Path;
  return Path.substr(0, at) + Path.substr(at + LongPathPrefix.size());
}

bool IsFileEntry(const SearchEntry& Entry, bool IncludeReparsePoints) {
  if ((Entry.Attr & kAttrDirectory) || IsDotName(Entry.Name)) return false;
  return IncludeReparsePoints || !(Entry.Attr & kAttrReparsePoint);
}

bool IsDirEntry(const SearchEntry& Entry, bool IncludeReparsePoints) {
  if (!(Entry.Attr & kAttrDirectory) || IsDotName(Entry.Name)) return false;
  return IncludeReparsePoints || !(Entry.Attr & kAttrReparsePoint);
}

void ListFilesInDir(const std::string& Mask, const std::string& Dir, StringList& List,
                    bool IncludeReparsePoints) {
  platform::DirSearch search(Dir + kPathSep + Mask);
  SearchEntry entry;
  while (search.Next(entry)) {
    if (IsFileEntry(entry, IncludeReparsePoints)) List.Add(Dir + kPathSep + entry.Name);
  }
}

void ListSubdirs(const std::string& SearchPath, StringList& List, bool IncludeReparsePoints,
                 const TSearchEntryCallback& OnEntry) {
  ScanSubdirs(SearchPath, IncludeReparsePoints, OnEntry, [&](const std::string& path, uint32_t) {
    List.Add(path);
    return true;
  });
}

void GetDirList(const std::string& Dir, StringList& List, bool IncludeReparsePoints, int32_t Depth,
                const TDirFoundCallback& OnDir) {
  try {
    WalkLevels(LongBase(Dir), List, IncludeReparsePoints, Depth, OnDir, nullptr);
  } catch (...) {
    List.Sort();
    throw;
  }
  List.Sort();
}

void GetFileList(const std::string& Mask, const std::string& Dir, StringList& List, int32_t Depth,
                 bool IncludeDirReparsePoints, bool IncludeFileReparsePoints, const TDirFoundCallback& OnDir,
                 const TFileFoundCallback& OnFile, const TSearchEntryCallback& OnEntry) {
  const std::string base = LongBase(Dir);
  StringList dirs;
  dirs.Add(RemoveLongPathPrefix(base));
  if (Depth >= 1) {
    if (!WalkLevels(base, dirs, IncludeDirReparsePoints, Depth, OnDir, OnEntry)) return;
    dirs.Sort();
  }
  StringList found;
  for (int32_t i = 0; i < dirs.Count(); ++i) {
    found.Clear();
    ListFilesInDir(Mask, AddLongPathPrefix(dirs[i]), found, IncludeFileReparsePoints);
    for (int32_t k = 0; k < found.Count(); ++k) {
      List.Add(RemoveLongPathPrefix(found[k]));
      if (OnFile && !OnFile(dirs.Count(), List.Count(), i + 1, List[List.Count() - 1])) return;
    }
  }
}

bool CanSearchDir(const std::string& Dir) {
  platform::DirSearch search(LongBase(Dir) + kPathSep + "*");
  return search.IsOpen();
}
