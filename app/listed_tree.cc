/*
 * Keeps listed entries as nodes with a parent index and an offset into shared name chunks, and
 * rebuilds paths by walking the parent links upward. Add and VolumeIndex run under the caller's
 * lock, while link targets have their own. BuildChildren derives child ranges and pending counts
 * from the parent links, so nodes added after it are absent from both.
 */
#include "app/listed_tree.h"

#include <algorithm>

ListedTree::ListedTree(const std::string& main_dir) : main_dir_(main_dir), base_(main_dir) {
  if (!base_.empty() && base_.back() == platform::kPathSep) base_.pop_back();
  volumes_.push_back(0);
  Add(-1, "", platform::EntryKind::Dir, 0, 0);
}

int32_t ListedTree::Add(int32_t parent, std::string_view name, platform::EntryKind kind, uint64_t file,
                        uint16_t volume) {
  const uint64_t chunk_size = uint64_t{1} << kNameChunkBits;
  if (names_.empty() || (names_end_ & kNameMask) + name.size() > chunk_size) {
    names_.emplace_back(new char[chunk_size]);
    names_end_ = (names_.size() - 1) << kNameChunkBits;
  }
  std::copy(name.begin(), name.end(), &names_.back()[names_end_ & kNameMask]);
  const int32_t i = static_cast<int32_t>(nodes_.Append());
  TreeNode& n = nodes_[i];
  n.name = names_end_;
  n.name_len = static_cast<uint16_t>(name.size());
  names_end_ += name.size();
  n.parent = parent;
  n.kind = kind;
  n.file = file;
  n.volume = volume;
  return i;
}

uint16_t ListedTree::VolumeIndex(uint64_t volume) {
  for (size_t i = 0; i < volumes_.size(); ++i)
    if (volumes_[i] == volume) return static_cast<uint16_t>(i);
  // A full table maps further volumes to index 0, whose entry is the constructor's 0.
  if (volumes_.size() == 0xFFFF) return 0;
  volumes_.push_back(volume);
  return static_cast<uint16_t>(volumes_.size() - 1);
}

std::string ListedTree::RelativePath(int32_t i, int32_t from) const {
  size_t length = 0;
  int32_t parts = 0;
  for (int32_t a = i; a != from && a > 0; a = nodes_[a].parent) length += nodes_[a].name_len + 1, ++parts;
  // Prefilled with separators, so the second walk only copies names, last one first; a/b/c counts
  // 2+2+2, less one: 5 characters.
  std::string out(length > 0 ? length - 1 : 0, platform::kPathSep);
  size_t end = out.size();
  for (int32_t a = i; a != from && a > 0; a = nodes_[a].parent) {
    std::string_view name = Name(a);
    end -= name.size();
    std::copy(name.begin(), name.end(), out.begin() + end);
    if (end > 0) --end;
  }
  return out;
}

std::string ListedTree::Path(int32_t i) const {
  if (i == 0) return main_dir_;
  return base_ + platform::kPathSep + RelativePath(i, 0);
}

void ListedTree::BuildChildren() {
  const int32_t n = Count();
  child_start_.assign(n + 1, 0);
  // Counts sit one slot late so that the sums become start offsets: nodes 1 to 3 with parents 0,
  // 1, 0 give 0 2 1 0 0, then 0 2 3 3 3, and the list 1 3 2.
  for (int32_t i = 1; i < n; ++i) ++child_start_[nodes_[i].parent + 1];
  for (int32_t i = 0; i < n; ++i) child_start_[i + 1] += child_start_[i];
  child_list_.resize(n > 0 ? n - 1 : 0);
  std::vector<int32_t> fill(child_start_.begin(), child_start_.end() - 1);
  for (int32_t i = 1; i < n; ++i) child_list_[fill[nodes_[i].parent]++] = i;
  for (int32_t i = 0; i < n; ++i) nodes_[i].pending.store(ChildCount(i), std::memory_order_relaxed);
}

void ListedTree::SetLinkTarget(int32_t i, platform::FileId id) {
  std::lock_guard<std::mutex> g(link_lock_);
  link_targets_.emplace_back(i, id);
}

bool ListedTree::LinkTarget(int32_t i, platform::FileId& id) const {
  std::lock_guard<std::mutex> g(link_lock_);
  // The first entry for a node wins; without one, id stays unchanged.
  for (const auto& [node, target] : link_targets_)
    if (node == i) {
      id = target;
      return true;
    }
  return false;
}
