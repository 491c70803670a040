/*
 * Builds the directory tree while several threads add to it, then indexes it for walks from parent
 * to child. AddChildren claims a run of nodes and a stretch of the name store, then links each
 * node to its parent. Path and RelativePath rebuild text by climbing those parent links.
 * BuildChildren must run once adding has ended, since the child ranges and pending counts cover
 * only the nodes present then. Link targets and junk lists sit in side tables, each group under
 * its own mutex.
 */
#include "app/engine/listed_tree.h"

#include <algorithm>

#include "platform/path_grammar.h"

namespace {
// Ids are incremented before use, so they start at 1 and a thread's fresh block, with tree 0,
// matches no tree.
std::atomic<uint64_t> g_trees{0};
constexpr uint64_t kNameBlock = uint64_t{16} * 1024;
}  // namespace

ListedTree::ListedTree(const std::string& main_dir)
    : names_(kMaxNameChunks), id_(++g_trees), main_dir_(main_dir), volumes_(kMaxVolumes) {
  // Slot 0 counts as used from the start and holds volume 0; the first other volume gets index 1.
  volume_count_.store(1);
  nodes_.Append();  // node 0: the main directory, named by its path
}

ListedTree::~ListedTree() {
  platform::MutexLock g(lock_);
  for (size_t c = 0; c < names_chunks_; ++c) delete[] names_.Load(c, std::memory_order_relaxed);
}

uint64_t ListedTree::ReserveNames(size_t bytes) {
  struct Block {
    uint64_t tree = 0;  // whose store
    uint64_t at = 0;
    uint64_t left = 0;
  };
  thread_local Block block;
  // A thread has one block for all trees, so switching trees drops what was left of it.
  if (block.tree != id_ || block.left < bytes) {
    const uint64_t chunk_size = uint64_t{1} << kNameChunkBits;
    platform::MutexLock g(lock_);
    // A request never spans two chunks: a tail too short for it stays unused.
    if (names_chunks_ == 0 || names_used_ + bytes > chunk_size) {
      if (names_chunks_ >= kMaxNameChunks) throw std::bad_alloc();
      names_.Store(names_chunks_, new char[chunk_size]);
      ++names_chunks_;
      names_used_ = 0;
    }
    // With 8,576 bytes left in the chunk, a request for 100 takes all 8,576 rather than 16,384; a
    // request for 20,000 in a fresh chunk takes exactly that.
    const uint64_t take = std::min(std::max<uint64_t>(bytes, kNameBlock), chunk_size - names_used_);
    block = {id_, (uint64_t{names_chunks_ - 1} << kNameChunkBits) + names_used_, take};
    names_used_ += take;
  }
  const uint64_t at = block.at;
  block.at += bytes;
  block.left -= bytes;
  return at;
}

int32_t ListedTree::AddChildren(int32_t parent, const std::vector<Found>& found, uint16_t volume) {
  if (found.empty()) return -1;
  // Count() includes these nodes before their fields are filled, so other threads must not read
  // them until the index is handed on.
  const size_t first = nodes_.Append(found.size());
  const size_t chunk_size = size_t{1} << kNameChunkBits;
  // The names go end to end, as many at a time as one chunk of the store
  // holds (a name is never longer than a chunk).
  for (size_t k = 0; k < found.size();) {
    size_t bytes = 0, end = k;
    // With 250-byte names a batch ends at 4,194 names, or 1,048,500 bytes, as one more would pass
    // 1,048,576.
    while (end < found.size() && bytes + found[end].name.size() <= chunk_size)
      bytes += found[end++].name.size();
    uint64_t at = ReserveNames(bytes);
    char* store = names_.Load(at >> kNameChunkBits) + (at & kNameMask);
    for (; k < end; ++k) {
      const Found& f = found[k];
      std::copy(f.name.begin(), f.name.end(), store);
      TreeNode& n = nodes_[first + k];
      n.name = at;
      n.name_len = static_cast<uint16_t>(f.name.size());
      n.parent = parent;
      n.kind = f.kind;
      n.file = f.file;
      n.volume = volume;
      store += f.name.size();
      at += f.name.size();
    }
  }
  return static_cast<int32_t>(first);
}

uint16_t ListedTree::VolumeIndex(uint64_t volume) {
  // Pairs with the release store below: every slot under this count already has its value, so
  // relaxed loads suffice.
  const uint32_t known = volume_count_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < known; ++i)
    if (volumes_.Load(i, std::memory_order_relaxed) == volume) return static_cast<uint16_t>(i);
  platform::MutexLock g(lock_);
  // Another thread may have added the same volume since the scan without the lock.
  const uint32_t count = volume_count_.load();
  for (uint32_t i = 0; i < count; ++i)
    if (volumes_.Load(i, std::memory_order_relaxed) == volume) return static_cast<uint16_t>(i);
  if (count >= kMaxVolumes) return 0;
  volumes_.Store(count, volume);
  volume_count_.store(count + 1, std::memory_order_release);
  return static_cast<uint16_t>(count);
}

std::string ListedTree::RelativePath(int32_t i, int32_t from) const {
  size_t length = 0;
  int32_t parts = 0;
  for (int32_t a = i; a != from && a > 0; a = nodes_[a].parent) length += nodes_[a].name_len + 1, ++parts;
  // Prefilled with separators, so only names need copying, last one first: for "a/bc" the length
  // is 3 + 2 - 1 = 4, "bc" lands at 2 and "a" at 0.
  std::string out(length > 0 ? length - 1 : 0, platform::kPathSep);
  size_t end = out.size();
  for (int32_t a = i; a != from && a > 0; a = nodes_[a].parent) {
    std::string_view name = Name(a);
    end -= name.size();
    std::copy(name.begin(), name.end(), out.begin() + static_cast<std::ptrdiff_t>(end));
    // The topmost name ends the walk at 0, where a decrement would wrap.
    if (end > 0) --end;
  }
  return out;
}

std::string ListedTree::Path(int32_t i) const {
  if (i == 0) return main_dir_;
  return platform::ChildPath(main_dir_, RelativePath(i, 0), platform::kNativeStyle);
}

void ListedTree::BuildChildren() {
  const int32_t n = Count();
  child_start_.assign(n + 1, 0);
  // Counting one slot late makes the sums below into start offsets: nodes 1 to 4 with parents 0,
  // 1, 0, 1 give starts 0, 2, 4, 4, 4, 4 and the list 1, 3, 2, 4.
  for (int32_t i = 1; i < n; ++i) ++child_start_[nodes_[i].parent + 1];
  for (int32_t i = 0; i < n; ++i) child_start_[i + 1] += child_start_[i];
  child_list_.resize(n > 0 ? n - 1 : 0);
  // A separate cursor per parent, because child_start_ must keep the starts.
  std::vector<int32_t> fill(child_start_.begin(), child_start_.end() - 1);
  for (int32_t i = 1; i < n; ++i) child_list_[fill[nodes_[i].parent]++] = i;
  for (int32_t i = 0; i < n; ++i) nodes_[i].pending.store(ChildCount(i), std::memory_order_relaxed);
}

void ListedTree::SetLinkTarget(int32_t i, platform::FileId id) {
  platform::MutexLock g(link_lock_);
  link_targets_.emplace_back(i, id);
}

void ListedTree::SetSeenTarget(int32_t i, platform::FileId id) {
  platform::MutexLock g(link_lock_);
  seen_targets_.emplace_back(i, id);
}

std::vector<std::pair<int32_t, platform::FileId>> ListedTree::LinkTargets(bool seen) const {
  platform::MutexLock g(link_lock_);
  return seen ? seen_targets_ : link_targets_;
}

// Leaves `id` untouched when the node has no recorded target.
bool ListedTree::LinkTarget(int32_t i, platform::FileId& id) const {
  platform::MutexLock g(link_lock_);
  for (const auto& [node, target] : link_targets_)
    if (node == i) {
      id = target;
      return true;
    }
  return false;
}

void ListedTree::SetJunk(int32_t i, std::vector<JunkFile> files) {
  platform::MutexLock g(junk_lock_);
  junk_[i] = std::move(files);
}

// Returns a copy made under the lock, empty for a node without junk.
std::vector<JunkFile> ListedTree::Junk(int32_t i) const {
  platform::MutexLock g(junk_lock_);
  auto it = junk_.find(i);
  return it != junk_.end() ? it->second : std::vector<JunkFile>();
}
