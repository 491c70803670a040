/*
 * Lists files and directories by searching the platform's directories and appending the paths
 * found to the caller's StringList. For tree walks, WalkDirTree hands each directory to a sink,
 * which stores the path and gives back its list index as a record; PathOf turns that record into
 * the path again. Sorting would move the entries those records point to, so it waits until a walk
 * has ended. Listing files takes two passes: the directories are collected first, then each is
 * searched with the mask.
 */
#include "fileutils/dir_enum.h"

#include "fileutils/dir_walk.h"

namespace {

using platform::kPathSep;

// Appends what a walk finds to a StringList in listing form, reporting each
// directory to on_dir.
class ListSink : public DirWalkSink {
 public:
  // Both arguments are kept as references, so the list and the callback must outlive the sink.
  ListSink(StringList& list, const TDirFoundCallback& on_dir) : list_(list), on_dir_(on_dir) {}
  bool Found(const std::string& path, uint32_t, int32_t, int32_t& record) override {
    list_.Add(path);
    // Entries already in the list count too: after two older ones, the first directory gets record
    // 2 and on_dir receives 3.
    record = list_.Count() - 1;
    return !on_dir_ || on_dir_(list_.Count(), list_[record]);
  }
  std::string PathOf(int32_t record) const override { return list_[record]; }

 private:
  StringList& list_;
  const TDirFoundCallback& on_dir_;
};

}  // namespace

void ListFilesInDir(const std::string& mask, const std::string& dir, StringList& list,
                    bool include_reparse_points) {
  // The directory is used as given, so the paths added have the same form, with or without the
  // prefix.
  platform::DirSearch search(dir + kPathSep + mask);
  SearchEntry entry;
  while (search.Next(entry)) {
    if (IsFileEntry(entry, include_reparse_points)) list.Add(dir + kPathSep + entry.Name);
  }
}

void ListSubdirs(const std::string& search_path, StringList& list, bool include_reparse_points,
                 const TSearchEntryCallback& on_entry) {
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
  } sink(list);
  const std::string dir_part = search_path.substr(0, search_path.size() < 2 ? 0 : search_path.size() - 2);
  WalkDirTree(dir_part, sink, include_reparse_points, 1, on_entry);
}

void GetDirList(const std::string& dir, StringList& list, bool include_reparse_points, int32_t depth,
                const TDirFoundCallback& on_dir) {
  try {
    ListSink sink(list, on_dir);
    WalkDirTree(LongBase(dir), sink, include_reparse_points, depth, nullptr);
  } catch (...) {
    // An exception, for instance from on_dir, still leaves the list sorted.
    list.Sort();
    throw;
  }
  list.Sort();
}

void GetFileList(const std::string& mask, const std::string& dir, StringList& list, int32_t depth,
                 bool include_dir_reparse_points, bool include_file_reparse_points,
                 const TDirFoundCallback& on_dir, const TFileFoundCallback& on_file,
                 const TSearchEntryCallback& on_entry) {
  const std::string base = LongBase(dir);
  StringList dirs;
  dirs.Add(RemoveLongPathPrefix(base));
  // A depth below 1 skips the walk, leaving the start directory alone.
  if (depth >= 1) {
    ListSink sink(dirs, on_dir);
    // A walk that was stopped ends the call before any file is added.
    if (!WalkDirTree(base, sink, include_dir_reparse_points, depth, on_entry)) return;
    dirs.Sort();
  }
  StringList found;
  for (int32_t i = 0; i < dirs.Count(); ++i) {
    // Without this, the files of earlier directories would be added again.
    found.Clear();
    ListFilesInDir(mask, AddLongPathPrefix(dirs[i]), found, include_file_reparse_points);
    for (int32_t k = 0; k < found.Count(); ++k) {
      list.Add(RemoveLongPathPrefix(found[k]));
      // The file is already in the list when on_file is asked, so it stays there on false.
      if (on_file && !on_file(dirs.Count(), list.Count(), i + 1, list[list.Count() - 1])) return;
    }
  }
}

bool CanSearchDir(const std::string& dir) {
  platform::DirSearch search(LongBase(dir) + kPathSep + "*");
  return search.IsOpen();
}

bool DirHasEntries(const std::string& dir) {
  platform::DirSearch search(LongBase(dir) + kPathSep + "*");
  SearchEntry entry;
  while (search.Next(entry)) {
    if (!IsDotName(entry.Name)) return true;
  }
  return false;
}
