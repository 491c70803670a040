// What the listing of the tree below the main directory found, kept as a
// tree of names: each directory is its parent and its own name, so memory
// stays near the bytes of the names however deep the tree is. Full paths are
// built only when one is written. Nodes have stable addresses, so that the
// listing's workers can add nodes while others read the ones already added.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// Appends only; elements never move. Appending is the caller's to serialise;
// elements handed out before may be read and changed meanwhile.
template <typename T, unsigned kChunkBits>
class StableArray {
 public:
  StableArray() : chunks_(new std::unique_ptr<T[]>[kMaxChunks]) {}
  T& operator[](size_t i) { return chunks_[i >> kChunkBits][i & kMask]; }
  const T& operator[](size_t i) const { return chunks_[i >> kChunkBits][i & kMask]; }
  size_t size() const { return size_; }
  size_t Append() {
    if ((size_ & kMask) == 0) {
      if ((size_ >> kChunkBits) >= kMaxChunks) throw std::bad_alloc();
      chunks_[size_ >> kChunkBits].reset(new T[size_t{1} << kChunkBits]);
    }
    return size_++;
  }

 private:
  static constexpr size_t kMask = (size_t{1} << kChunkBits) - 1;
  static constexpr size_t kMaxChunks = size_t{1} << 16;
  std::unique_ptr<std::unique_ptr<T[]>[]> chunks_;
  size_t size_ = 0;
};

// Where a directory stands in the removal phase.
enum class NodeState : uint8_t { Waiting, Kept, Attempting, Removed, Failed, Skipped };

struct TreeNode {
  uint64_t name = 0;  // offset of the name in the name store
  uint64_t file = 0;  // own file index: the listed entry's, or the opened directory's
  int32_t parent = -1;
  int32_t entries = -1;  // entries the listing saw, "." and ".." aside; -1: not read
  std::atomic<int32_t> pending{0};  // listed children whose turn has not ended
  std::atomic<int32_t> removed{0};  // listed children the run removed (or would)
  uint16_t name_len = 0;
  uint16_t volume = 0;  // index into the tree's volumes
  platform::EntryKind kind = platform::EntryKind::Dir;
  uint8_t flags = 0;
  std::atomic<NodeState> state{NodeState::Waiting};
  std::atomic<platform::OsError> error{0};  // the OS's reason for a failed attempt, or a run code
};

// Codes of the run's own, beside the OS's errors, for a failed attempt.
inline constexpr platform::OsError kChangedError = -1;     // not the object the listing saw
inline constexpr platform::OsError kStillThereError = -2;  // the OS claimed success, yet it stands

// Node flags.
inline constexpr uint8_t kEntered = 1;     // the listing read this directory
inline constexpr uint8_t kReadFailed = 2;  // ... but the read ended early on an error
inline constexpr uint8_t kApart = 4;       // its content depends on more than its own subtree

class ListedTree {
 public:
  // Node 0 is the main directory, shown as `main_dir`; its subdirectories'
  // paths are `base` (main_dir less one trailing separator), a separator and
  // their names.
  explicit ListedTree(const std::string& main_dir);

  int32_t Count() const { return static_cast<int32_t>(nodes_.size()); }
  TreeNode& Node(int32_t i) { return nodes_[i]; }
  const TreeNode& Node(int32_t i) const { return nodes_[i]; }
  std::string_view Name(int32_t i) const {
    const TreeNode& n = nodes_[i];
    return std::string_view(&names_[n.name >> kNameChunkBits][n.name & kNameMask], n.name_len);
  }
  // The path shown for node i.
  std::string Path(int32_t i) const;
  // The path of node i below its ancestor `from`: the names in between,
  // joined by separators.
  std::string RelativePath(int32_t i, int32_t from) const;

  // Adds a node; the caller holds Lock().
  int32_t Add(int32_t parent, std::string_view name, platform::EntryKind kind, uint64_t file, uint16_t volume);
  std::mutex& Lock() { return lock_; }
  // The index of a volume serial / device number; the caller holds Lock().
  uint16_t VolumeIndex(uint64_t volume);
  uint64_t Volume(uint16_t index) const { return volumes_[index]; }

  // Children in index order, valid once BuildChildren ran after the listing.
  void BuildChildren();
  const int32_t* ChildrenBegin(int32_t i) const { return child_list_.data() + child_start_[i]; }
  const int32_t* ChildrenEnd(int32_t i) const { return child_list_.data() + child_start_[i + 1]; }
  int32_t ChildCount(int32_t i) const { return child_start_[i + 1] - child_start_[i]; }

  // The identity of the target of an entered link (kept aside: links are few).
  void SetLinkTarget(int32_t i, platform::FileId id);
  bool LinkTarget(int32_t i, platform::FileId& id) const;

 private:
  static constexpr unsigned kNameChunkBits = 20;
  static constexpr uint64_t kNameMask = (uint64_t{1} << kNameChunkBits) - 1;

  StableArray<TreeNode, 14> nodes_;
  std::vector<std::unique_ptr<char[]>> names_;
  uint64_t names_end_ = 0;
  std::string main_dir_, base_;
  std::vector<uint64_t> volumes_;
  std::vector<std::pair<int32_t, platform::FileId>> link_targets_;
  std::vector<int32_t> child_start_, child_list_;
  std::mutex lock_;
  mutable std::mutex link_lock_;
};
