/*
 * Fills the caller's lists with the subdirectories and files found below a directory. The
 * directory walks give WalkDirTree a sink that appends each find to a StringList and later reads
 * paths back from it by index, so a list must keep its order until its walk is over and is sorted
 * only afterwards. GetFileList collects the directories first and then lists the files of each in
 * turn.
 */
#include "fileutils/dir_enum.h"

#include "fileutils/dir_walk.h"

namespace {

using platform::kPathSep;

// Appends what a walk finds to a StringList in listing form, reporting each
// directory to OnDir.
class ListSink : public DirWalkSink {
 public:
  ListSink(StringList& list, const TDirFoundCallback& on_dir) : list_(list), on_dir_(on_dir) {}
  bool Found(const std::string& path, uint32_t, int32_t, int32_t& record) override {
    list_.Add(path);
    // The index also counts what was in the list before the walk: after two older entries, the
    // first find gets record 2.
    record = list_.Count() - 1;
    return !on_dir_ || on_dir_(list_.Count(), list_[record]);
  }
  std::string PathOf(int32_t record) const override { return list_[record]; }

 private:
  StringList& list_;
  const TDirFoundCallback& on_dir_;
};

}  // namespace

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
  // One level below the search path's directory part, searched and listed
  // in the form the caller gave.
  class Sink : public DirWalkSink {
   public:
    explicit Sink(StringList& list) : list_(list) {}
    Form PathForm() const override { return Form::AsSearched; }
    bool Found(const std::string& path, uint32_t, int32_t, int32_t& record) override {
      list_.Add(path);
      record = list_.Count() - 1;
      return true;
    }
    std::string PathOf(int32_t record) const override { return list_[record]; }

   private:
    StringList& list_;
  } sink(List);
  const std::string dirPart = SearchPath.substr(0, SearchPath.size() < 2 ? 0 : SearchPath.size() - 2);
  WalkDirTree(dirPart, sink, IncludeReparsePoints, 1, OnEntry);
}

void GetDirList(const std::string& Dir, StringList& List, bool IncludeReparsePoints, int32_t Depth,
                const TDirFoundCallback& OnDir) {
  try {
    ListSink sink(List, OnDir);
    WalkDirTree(LongBase(Dir), sink, IncludeReparsePoints, Depth, nullptr);
  } catch (...) {
    // A callback may throw; what was found until then is still left sorted.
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
  // The start directory is entry 1, so Depth 0 still lists its files and OnDir's count starts at
  // 2.
  dirs.Add(RemoveLongPathPrefix(base));
  if (Depth >= 1) {
    ListSink sink(dirs, OnDir);
    if (!WalkDirTree(base, sink, IncludeDirReparsePoints, Depth, OnEntry)) return;
    dirs.Sort();
  }
  StringList found;
  for (int32_t i = 0; i < dirs.Count(); ++i) {
    found.Clear();
    ListFilesInDir(Mask, AddLongPathPrefix(dirs[i]), found, IncludeFileReparsePoints);
    for (int32_t k = 0; k < found.Count(); ++k) {
      List.Add(RemoveLongPathPrefix(found[k]));
      // The file is already in List when OnFile is asked, so one answered with false stays there.
      if (OnFile && !OnFile(dirs.Count(), List.Count(), i + 1, List[List.Count() - 1])) return;
    }
  }
}

bool CanSearchDir(const std::string& Dir) {
  platform::DirSearch search(LongBase(Dir) + kPathSep + "*");
  return search.IsOpen();
}

bool DirHasEntries(const std::string& Dir) {
  platform::DirSearch search(LongBase(Dir) + kPathSep + "*");
  SearchEntry entry;
  while (search.Next(entry)) {
    if (!IsDotName(entry.Name)) return true;
  }
  return false;
}
