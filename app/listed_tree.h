// What one listing of the tree below the main directory found: every
// subdirectory's path, its parent, its attributes as the listing saw them,
// and, for each directory that was searched, how many entries it held. The
// removal run uses it to know a directory's content without reading it again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fileutils/dir_walk.h"

class ListedTree : public DirWalkSink {
 public:
  // Record 0 is the main directory itself; the walk adds the others.
  ListedTree(const std::string& main_dir, int32_t depth);

  int32_t Count() const { return static_cast<int32_t>(parent_.size()); }
  std::string_view Path(int32_t record) const {
    return std::string_view(paths_).substr(path_at_[record], path_at_[record + 1] - path_at_[record]);
  }
  int32_t Parent(int32_t record) const { return parent_[record]; }
  uint32_t Attr(int32_t record) const { return attr_[record]; }
  bool IsLink(int32_t record) const { return (attr_[record] & platform::kAttrReparsePoint) != 0; }
  // Whether the listing searched the directory, so that its content is known.
  bool Searched(int32_t record) const { return entries_[record] >= 0; }
  // Entries the directory held when it was searched, less its listed
  // subdirectories that have been removed since.
  int32_t Remaining(int32_t record) const { return entries_[record]; }
  void ChildRemoved(int32_t record) {
    if (record >= 0 && entries_[record] > 0) --entries_[record];
  }
  // The subdirectories (records 1 and up) in the order of the platform's
  // collation, so that every directory comes before everything below it.
  std::vector<int32_t> SortedSubdirs() const;

  // DirWalkSink
  bool Found(const std::string& path, uint32_t attr, int32_t parent, int32_t& record) override;
  std::string PathOf(int32_t record) const override { return std::string(Path(record)); }
  void Searched(int32_t record, int32_t entries) override { entries_[record < 0 ? 0 : record] = entries; }

 private:
  void Add(std::string_view path, uint32_t attr, int32_t parent);

  std::string paths_;             // every record's path, one after the other
  std::vector<size_t> path_at_;   // where record i starts; one more at the end
  std::vector<int32_t> parent_;
  std::vector<int32_t> entries_;  // -1 until the directory was searched
  std::vector<uint32_t> attr_;
};
