#include "app/listed_tree.h"

#include "fileutils/dir_enum.h"

ListedTree::ListedTree(const std::string& main_dir, int32_t depth) {
  path_at_.push_back(0);
  Add(main_dir, platform::kAttrDirectory, -1);
  WalkDirTree(LongBase(main_dir), *this, true, depth, nullptr);
}

void ListedTree::Add(std::string_view path, uint32_t attr, int32_t parent) {
  paths_ += path;
  path_at_.push_back(paths_.size());
  parent_.push_back(parent);
  entries_.push_back(-1);
  attr_.push_back(attr);
}

bool ListedTree::Found(const std::string& path, uint32_t attr, int32_t parent, int32_t& record) {
  record = Count();
  Add(RemoveLongPathPrefix(path), attr, parent < 0 ? 0 : parent);
  return true;
}

std::vector<int32_t> ListedTree::SortedSubdirs() const {
  std::vector<int32_t> order =
      platform::SortedOrder(Count() - 1, [this](int32_t i) { return Path(i + 1); });
  for (int32_t& r : order) ++r;
  return order;
}
