// What one listing of the tree below the main directory found: every
// subdirectory's path, its parent, its attributes as the listing saw them,
// and, for each directory that was searched, how many entries it held. The
// removal run uses it to know a directory's content without reading it again.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "fileutils/dir_walk.h"

class ListedTree : public DirWalkSink {
 public:
  // Record 0 is the main directory itself; the walk adds the others.
  ListedTree(const std::string& main_dir, int32_t depth);

  int32_t Count() const { return static_cast<int32_t>(records_.size()); }
  std::string_view Path(int32_t record) const {
    const Record& r = records_[record];
    return std::string_view(chunks_[r.chunk]).substr(r.offset, r.length);
  }
  int32_t Parent(int32_t record) const { return records_[record].parent; }
  uint32_t Attr(int32_t record) const { return records_[record].attr; }
  bool IsLink(int32_t record) const { return (records_[record].attr & platform::kAttrReparsePoint) != 0; }
  // Whether the listing searched the directory, so that its content is known.
  bool Searched(int32_t record) const { return records_[record].entries >= 0; }
  // Entries the directory held when it was searched, less its listed
  // subdirectories that have been removed since.
  int32_t Remaining(int32_t record) const { return records_[record].entries; }
  void ChildRemoved(int32_t record) {
    if (record >= 0 && records_[record].entries > 0) --records_[record].entries;
  }
  // The subdirectories (records 1 and up) in the order of the platform's
  // collation, so that every directory comes before everything below it.
  std::vector<int32_t> SortedSubdirs() const;

  // DirWalkSink
  bool Found(const std::string& path, uint32_t attr, int32_t parent, int32_t& record) override;
  std::string PathOf(int32_t record) const override { return std::string(Path(record)); }
  void Searched(int32_t record, int32_t entries) override { records_[record < 0 ? 0 : record].entries = entries; }

 private:
  struct Record {
    uint32_t chunk;
    uint32_t offset;
    uint32_t length;
    int32_t parent;
    int32_t entries;  // -1 until the directory was searched
    uint32_t attr;
  };
  void Add(std::string_view path, uint32_t attr, int32_t parent);

  // Paths are stored end to end in chunks that never move, and the records
  // in a deque, so that a huge tree grows without copying what it holds.
  std::deque<std::string> chunks_;
  std::deque<Record> records_;
};
