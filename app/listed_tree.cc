#include "app/listed_tree.h"

#include <algorithm>

#include "fileutils/dir_enum.h"

namespace {
constexpr size_t kChunkBytes = 1 << 20;
}  // namespace

ListedTree::ListedTree(const std::string& main_dir, int32_t depth) {
  Add(main_dir, platform::kAttrDirectory, -1);
  WalkDirTree(LongBase(main_dir), *this, true, depth, nullptr);
}

void ListedTree::Add(std::string_view path, uint32_t attr, int32_t parent) {
  if (chunks_.empty() || chunks_.back().size() + path.size() > chunks_.back().capacity()) {
    chunks_.emplace_back();
    chunks_.back().reserve(std::max(kChunkBytes, path.size()));
  }
  std::string& chunk = chunks_.back();
  records_.push_back({static_cast<uint32_t>(chunks_.size() - 1), static_cast<uint32_t>(chunk.size()),
                      static_cast<uint32_t>(path.size()), parent, -1, attr});
  chunk += path;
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
