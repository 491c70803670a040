// What the listing of the tree below the main directory found, kept as a
// tree of names: each directory is its parent and its own name, so memory
// stays near the bytes of the names however deep the tree is. Full paths are
// built only when one is written. Nodes have stable addresses, so that the
// listing's workers can add nodes while others read the ones already added.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/rules/keep_reason.h"
#include "app/engine/run_outcome.h"
#include "platform/mutex.h"
#include "platform/platform.h"

// A fixed number of values, all 0 at first, that threads read and set at
// once. The memory comes from the OS zeroed and is not touched to make it
// so: a run pays only for the values it sets, not for the megabytes of
// room that a large tree needs.
template <typename T>
class ZeroedSlots {
 public:
  // T may be a pointer (the chunks, the names): the slots hold the pointers.
  explicit ZeroedSlots(size_t count)
      : slots_(static_cast<T*>(std::calloc(count, sizeof(T)))) {  // NOLINT(bugprone-sizeof-expression)
    if (slots_ == nullptr) throw std::bad_alloc();
  }
  ~ZeroedSlots() { std::free(slots_); }
  ZeroedSlots(const ZeroedSlots&) = delete;
  ZeroedSlots& operator=(const ZeroedSlots&) = delete;

  T Load(size_t i, std::memory_order order = std::memory_order_acquire) const {
    return std::atomic_ref<T>(slots_[i]).load(order);
  }
  void Store(size_t i, T value, std::memory_order order = std::memory_order_release) {
    std::atomic_ref<T>(slots_[i]).store(value, order);
  }
  bool CompareExchange(size_t i, T& expected, T desired) {
    return std::atomic_ref<T>(slots_[i]).compare_exchange_strong(expected, desired);
  }

 private:
  T* slots_;
};

// Appends only; elements never move. Threads may append at once, and read
// and change the elements handed out before.
template <typename T, unsigned kChunkBits>
class StableArray {
 public:
  StableArray() : chunks_(kMaxChunks) {}
  ~StableArray() {
    const size_t used = (size_.load() + kMask) >> kChunkBits;
    for (size_t c = 0; c < used && c < kMaxChunks; ++c) delete[] chunks_.Load(c, std::memory_order_relaxed);
  }
  StableArray(const StableArray&) = delete;
  StableArray& operator=(const StableArray&) = delete;

  T& operator[](size_t i) { return chunks_.Load(i >> kChunkBits)[i & kMask]; }
  const T& operator[](size_t i) const { return chunks_.Load(i >> kChunkBits)[i & kMask]; }
  size_t size() const { return size_.load(std::memory_order_acquire); }
  // Reserves `count` elements in a row; returns the first one's index.
  size_t Append(size_t count = 1) {
    const size_t first = size_.fetch_add(count);
    for (size_t c = first >> kChunkBits; c <= (first + count - 1) >> kChunkBits; ++c) {
      if (c >= kMaxChunks) throw std::bad_alloc();
      if (chunks_.Load(c)) continue;
      T* fresh = new T[size_t{1} << kChunkBits];
      T* expected = nullptr;
      if (!chunks_.CompareExchange(c, expected, fresh)) delete[] fresh;
    }
    return first;
  }

 private:
  static constexpr size_t kMask = (size_t{1} << kChunkBits) - 1;
  static constexpr size_t kMaxChunks = size_t{1} << (31 - kChunkBits);
  ZeroedSlots<T*> chunks_;
  // Every append writes the size; on a cache line of its own, it does not
  // take the chunk pointers that every read needs along.
  alignas(64) std::atomic<size_t> size_{0};
};

// Where a directory stands in the removal phase.
enum class NodeState : uint8_t { Waiting, Kept, Attempting, Removed, Failed, Skipped };

// Who writes a node's fields, and when:
// - name, name_len, parent, kind, and file from the parent's listing: the
//   listing's worker that adds the node (AddChildren), before the node's
//   task is handed on; kTooYoung in flags by that worker too, and kKept
//   with the reason when the node's name or its parent's content keeps it.
// - file, volume, entries and the other flags: the listing's worker that
//   processes the node (on the caller's thread for links, between runs of
//   the workers); after the listing they are only read.
// - pending: set by BuildChildren, then taken down by the removal phase as
//   each child's turn ends; removed: counted by each child's turn.
// - state, error and outcome: the thread that takes the node's turn, the
//   state last;
//   read by the writer once the state shows the turn ended.
struct TreeNode {
  uint64_t name = 0;  // offset of the name in the name store
  uint64_t file = 0;  // own file index: the listed entry's, or the opened directory's (kOpened)
  int32_t parent = -1;
  int32_t entries = -1;             // entries the listing saw, "." and ".." and junk aside; -1: not read
  std::atomic<int32_t> pending{0};  // listed children whose turn has not ended
  std::atomic<int32_t> removed{0};  // listed children the run removed (or would)
  uint16_t name_len = 0;
  uint16_t volume = 0;  // index into the tree's volumes
  uint16_t flags = 0;
  platform::EntryKind kind = platform::EntryKind::Dir;
  std::atomic<NodeState> state{NodeState::Waiting};
  std::atomic<platform::OsError> error{0};         // the OS's reason for a failed attempt
  std::atomic<Outcome> outcome{Outcome::Removed};  // how a failed attempt ended
  // The protection that keeps it: with kKept, written by the listing;
  // else by its own turn, when only the disk showed it. Read once every
  // turn has ended.
  KeepReason reason = KeepReason::None;
};
// The tree holds one node per listed directory: its size is the memory of a run.
static_assert(sizeof(TreeNode) <= 48, "a tree node grew");

// Node flags.
inline constexpr uint16_t kEntered = 1;        // the listing read this directory
inline constexpr uint16_t kReadFailed = 2;     // ... but the read ended early on an error
inline constexpr uint16_t kApart = 4;          // its content depends on more than its own subtree
inline constexpr uint16_t kHoldsExcluded = 8;  // holds a directory or link the user excluded
inline constexpr uint16_t kExcluded = 16;      // a link that leads to or below an excluded directory
// `file` and `volume` are what an open of the directory gave, not its
// parent's listing: the two differ by design on a mount point and on
// overlayfs, so each is only ever compared with one of its own kind.
inline constexpr uint16_t kOpened = 32;
inline constexpr uint16_t kMountRoot = 64;  // opened, the root of a file system mounted there
// On another file system than the main directory, or a link to one, under
// --one-file-system: neither entered nor attempted, content of its parent.
inline constexpr uint16_t kForeign = 128;
inline constexpr uint16_t kTooYoung = 256;  // changed more recently than the minimum age, as listed
// Holds junk files (--junk), kept aside in the tree (ListedTree::Junk) and
// not counted in `entries`: they go with the directory when nothing else
// is left in it.
inline constexpr uint16_t kHoldsJunk = 512;
// Kept by a protection (the node's reason): never attempted, content of its
// parent; kept whole, it is not entered either.
inline constexpr uint16_t kKept = 1024;
// With -k: carries the read-only, hidden or system attribute, as listed;
// never attempted, content of its parent.
inline constexpr uint16_t kSpecialKept = 2048;
// What the listing found that keeps a directory whatever it holds.
inline constexpr uint16_t kKeptByListing = kHoldsExcluded | kExcluded | kTooYoung | kKept | kSpecialKept;

// A junk file as the listing saw it: its name in its directory and its
// identity, links not followed.
struct JunkFile {
  std::string name;
  platform::FileId id;
};

class ListedTree {
 public:
  // Node 0 is the main directory, shown as `main_dir`; its subdirectories'
  // paths are `base` (main_dir less one trailing separator), a separator and
  // their names.
  explicit ListedTree(const std::string& main_dir);

  ~ListedTree();
  ListedTree(const ListedTree&) = delete;
  ListedTree& operator=(const ListedTree&) = delete;

  int32_t Count() const { return static_cast<int32_t>(nodes_.size()); }
  TreeNode& Node(int32_t i) { return nodes_[i]; }
  const TreeNode& Node(int32_t i) const { return nodes_[i]; }
  std::string_view Name(int32_t i) const {
    const TreeNode& n = nodes_[i];
    return std::string_view(names_.Load(n.name >> kNameChunkBits) + (n.name & kNameMask), n.name_len);
  }
  // The path shown for node i.
  std::string Path(int32_t i) const;
  // The path of node i below its ancestor `from`: the names in between,
  // joined by separators.
  std::string RelativePath(int32_t i, int32_t from) const;

  // Adds the subdirectories found in one directory as nodes in a row;
  // returns the first one's index. Threads may add at once.
  struct Found {
    std::string_view name;
    platform::EntryKind kind;
    uint64_t file;
  };
  int32_t AddChildren(int32_t parent, const std::vector<Found>& found, uint16_t volume);
  // The index of a volume serial / device number.
  uint16_t VolumeIndex(uint64_t volume);
  uint64_t Volume(uint16_t index) const { return volumes_.Load(index); }

  // Children in index order, valid once BuildChildren ran after the listing.
  void BuildChildren();
  const int32_t* ChildrenBegin(int32_t i) const { return child_list_.data() + child_start_[i]; }
  int32_t* ChildrenBegin(int32_t i) { return child_list_.data() + child_start_[i]; }
  const int32_t* ChildrenEnd(int32_t i) const { return child_list_.data() + child_start_[i + 1]; }
  int32_t ChildCount(int32_t i) const { return child_start_[i + 1] - child_start_[i]; }

  // The identity of the target of an entered link (kept aside: links are few).
  void SetLinkTarget(int32_t i, platform::FileId id);
  bool LinkTarget(int32_t i, platform::FileId& id) const;
  // The identity the target of a link not entered had when it was listed.
  void SetSeenTarget(int32_t i, platform::FileId id);
  // Every identity recorded: of the entered links' targets, or (`seen`) of
  // the targets of links not entered.
  std::vector<std::pair<int32_t, platform::FileId>> LinkTargets(bool seen) const;

  // The junk files the listing found in directory `i` (kept aside: junk is
  // rare). Threads may record at once, each for a node of its own.
  void SetJunk(int32_t i, std::vector<JunkFile> files) EXCLUDES(junk_lock_);
  std::vector<JunkFile> Junk(int32_t i) const EXCLUDES(junk_lock_);

 private:
  static constexpr unsigned kNameChunkBits = 20;
  static constexpr uint64_t kNameMask = (uint64_t{1} << kNameChunkBits) - 1;

  static constexpr size_t kMaxNameChunks = size_t{1} << 16;
  static constexpr size_t kMaxVolumes = size_t{1} << 16;
  // A name's length and a volume's index live in 16 bits of a node; a name
  // (and a directory's names, as many as fit) goes into one chunk.
  static_assert((size_t{1} << kNameChunkBits) > UINT16_MAX, "a name longer than a chunk of the name store");
  static_assert(kMaxVolumes - 1 <= UINT16_MAX, "a volume index that a node cannot hold");

  // Reserves `bytes` of name store in one chunk; returns the offset. Each
  // thread takes the store in blocks and reserves from its own block.
  uint64_t ReserveNames(size_t bytes) EXCLUDES(lock_);

  // Read by every thread all the time.
  StableArray<TreeNode, 12> nodes_;
  ZeroedSlots<char*> names_;
  const uint64_t id_;  // tells this tree's name blocks from another's
  std::string main_dir_;
  ZeroedSlots<uint64_t> volumes_;
  std::atomic<uint32_t> volume_count_{0};
  std::vector<int32_t> child_start_, child_list_;
  // Written while threads add names, away from what they read.
  alignas(64) platform::Mutex lock_;           // also taken to add a volume
  size_t names_chunks_ GUARDED_BY(lock_) = 0;  // chunks of the name store in use
  uint64_t names_used_ GUARDED_BY(lock_) = 0;  // bytes handed out of the last one
  mutable platform::Mutex link_lock_;
  std::vector<std::pair<int32_t, platform::FileId>> link_targets_ GUARDED_BY(link_lock_);
  std::vector<std::pair<int32_t, platform::FileId>> seen_targets_ GUARDED_BY(link_lock_);
  mutable platform::Mutex junk_lock_;
  std::unordered_map<int32_t, std::vector<JunkFile>> junk_ GUARDED_BY(junk_lock_);
};
