#include "app/tree_listing.h"

#include <algorithm>
#include <memory>
#include <set>

#include "app/work_stack.h"

namespace {

using platform::DirEntryInfo;
using platform::DirHandle;
using platform::EntryKind;
using platform::FileId;

// Whether what `handle` has open is the directory node `i` stood for, as
// far as its open tells: a directory known only from its parent's listing
// may be the listed one although the open shows another identity.
bool IsListedDir(const ListedTree& tree, int32_t i, const DirHandle& handle) {
  FileId id;
  if (!handle.Id(id)) return false;
  const TreeNode& n = tree.Node(i);
  if (n.kind == EntryKind::DirLink) {
    FileId target;
    return !tree.LinkTarget(i, target) || target == id;
  }
  return n.file == id.file && tree.Volume(n.volume) == id.volume;
}

// The identities of a directory's ancestors as a small filter that may say
// "perhaps" wrongly but never "no" wrongly, so that most directories know
// without a walk up the tree that they are not met again below themselves.
class AncestorFilter {
 public:
  void Add(uint64_t volume, uint64_t file) {
    const uint64_t h = Hash(volume, file);
    bits_[(h >> 6) & 3] |= uint64_t{1} << (h & 63);
    bits_[(h >> 14) & 3] |= uint64_t{1} << ((h >> 8) & 63);
  }
  bool MayHold(uint64_t volume, uint64_t file) const {
    const uint64_t h = Hash(volume, file);
    return (bits_[(h >> 6) & 3] >> (h & 63) & 1) && (bits_[(h >> 14) & 3] >> ((h >> 8) & 63) & 1);
  }

 private:
  static uint64_t Hash(uint64_t volume, uint64_t file) {
    uint64_t h = (file ^ (volume * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
  }
  uint64_t bits_[4] = {0, 0, 0, 0};
};

struct ListTask {
  int32_t node = 0;
  int32_t level = 0;                   // 0: the main directory
  std::shared_ptr<DirHandle> parent;   // open parent; the task opens its node from it
  std::shared_ptr<DirHandle> self;     // or the node itself, already open
  AncestorFilter ancestors;            // the identities recorded above the node
  // Handed to another worker: the handles stay with the one that opened them.
  void Detach() {
    parent.reset();
    self.reset();
  }
};

struct FoundDir {
  std::string name;
  EntryKind kind;
  uint64_t file;
};

class Lister {
 public:
  Lister(ListedTree& tree, const ListingSettings& settings, const std::string& main_dir)
      : tree_(tree), settings_(settings), main_dir_(main_dir) {}

  // The identities a link may no longer lead to: every directory entered.
  void CollectEntered() {
    for (int32_t i = 0; i < tree_.Count(); ++i) {
      const TreeNode& n = tree_.Node(i);
      if ((n.flags & kEntered) && n.kind == EntryKind::Dir) entered_.insert({tree_.Volume(n.volume), n.file});
    }
    check_entered_ = true;
  }

  void Run(ListTask root, std::vector<int32_t>* links) {
    links_ = links;
    WorkStack<ListTask> stack;
    stack.Push(std::move(root));
    stack.Run(settings_.Jobs, [&](ListTask& t, std::vector<ListTask>& more) { Process(t, more); });
  }

  // Marks the identity entered; false when it was entered before.
  bool Enter(const FileId& id) {
    std::lock_guard<std::mutex> g(entered_lock_);
    return entered_.insert({id.volume, id.file}).second;
  }

  // Whether `id` lies on another file system than the main directory, and
  // the run is to stay on that one.
  bool Foreign(const FileId& id) const {
    return settings_.OneFileSystem && id.volume != tree_.Volume(tree_.Node(0).volume);
  }

 private:
  bool Excluded(std::string_view name) const {
    for (const auto& m : settings_.ExcludeMasks)
      if (platform::MatchesMask(m, name)) return true;
    return false;
  }

  bool IsAncestorIdentity(int32_t node, const FileId& id) const {
    for (int32_t a = tree_.Node(node).parent; a >= 0; a = tree_.Node(a).parent) {
      const TreeNode& n = tree_.Node(a);
      if (n.file == id.file && tree_.Volume(n.volume) == id.volume) return true;
    }
    return false;
  }

  void Process(ListTask& t, std::vector<ListTask>& more) {
    if (platform::Interrupted()) return;
    TreeNode& node = tree_.Node(t.node);
    // Handles opened by another worker are not this one's to use: a task
    // handed on opens its way again from the main directory, verified.
    std::shared_ptr<DirHandle> handle = t.self;
    if (handle && !handle->UsableHere()) handle.reset();
    if (t.parent && !t.parent->UsableHere()) t.parent.reset();
    if (!handle) {
      platform::OsError error = 0;
      DirHandle h = t.parent ? t.parent->OpenChild(tree_.Name(t.node), node.kind == EntryKind::DirLink, error)
                             : OpenListedDir(tree_, main_dir_, t.node, error);
      t.parent.reset();
      if (!h.IsOpen()) return;  // not read: judged from the disk at its turn
      handle = std::make_shared<DirHandle>(std::move(h));
    }
    FileId id;
    if (!handle->Id(id)) return;
    if (node.kind == EntryKind::Dir) {
      // What stands there is what its turn must find again. An open that
      // shows another identity than the parent's listing: a mount point (or
      // overlayfs, whose two identities differ as well).
      const bool other = !(node.flags & kOpened) && (node.file != id.file || tree_.Volume(node.volume) != id.volume);
      node.file = id.file;
      node.volume = tree_.VolumeIndex(id.volume);
      node.flags |= kOpened | (other && handle->IsMountRoot() ? kMountRoot : 0);
      if (Foreign(id)) {
        node.flags |= kForeign;
        return;
      }
      // A directory met again below itself (a bind mount of an ancestor),
      // or, once links are being entered, one entered before.
      if ((t.ancestors.MayHold(id.volume, id.file) && IsAncestorIdentity(t.node, id)) ||
          (check_entered_ && !Enter(id))) {
        node.flags |= kApart;
        return;
      }
    }

    // Names end to end in one buffer, so a directory costs few allocations.
    std::string names;
    struct Seen {
      size_t at, length;
      EntryKind kind;
      uint64_t file;
    };
    std::vector<Seen> seen;
    int32_t entries = 0;
    bool holds_excluded = false;
    const platform::OsError read_error = handle->ReadEntries([&](const DirEntryInfo& e) {
      ++entries;
      if (e.kind == EntryKind::Other) return true;
      if (Excluded(e.name)) {
        holds_excluded = true;
        return true;
      }
      seen.push_back({names.size(), e.name.size(), e.kind, e.file});
      names += e.name;
      return true;
    });

    std::vector<ListedTree::Found> found;
    found.reserve(seen.size());
    for (const Seen& f : seen) found.push_back({std::string_view(names).substr(f.at, f.length), f.kind, f.file});
    const int32_t first = tree_.AddChildren(t.node, found, node.volume);
    node.entries = entries;
    node.flags |= kEntered | (read_error ? kReadFailed : 0) | (holds_excluded ? kHoldsExcluded : 0);

    const int32_t levels = std::max<int32_t>(settings_.Depth, 1);
    if (t.level + 1 >= levels) return;
    AncestorFilter below = t.ancestors;
    below.Add(tree_.Volume(node.volume), node.file);
    std::vector<int32_t> new_links;
    for (size_t k = 0; k < found.size(); ++k) {
      const int32_t c = first + static_cast<int32_t>(k);
      if (found[k].kind == EntryKind::Dir)
        more.push_back({c, t.level + 1, handle, nullptr, below});
      else
        new_links.push_back(c);
    }
    if (links_ && !new_links.empty()) {
      std::lock_guard<std::mutex> g(links_lock_);
      links_->insert(links_->end(), new_links.begin(), new_links.end());
    }
  }

  ListedTree& tree_;
  const ListingSettings& settings_;
  const std::string& main_dir_;
  std::vector<int32_t>* links_ = nullptr;
  std::mutex links_lock_;
  std::set<std::pair<uint64_t, uint64_t>> entered_;
  std::mutex entered_lock_;
  bool check_entered_ = false;
};

// The task that lists what the link `i` leads to, from its open target.
ListTask LinkTask(const ListedTree& tree, int32_t i, DirHandle target) {
  ListTask t{i, 0, nullptr, std::make_shared<DirHandle>(std::move(target)), {}};
  for (int32_t a = tree.Node(i).parent; a >= 0; a = tree.Node(a).parent) {
    ++t.level;
    t.ancestors.Add(tree.Volume(tree.Node(a).volume), tree.Node(a).file);
  }
  return t;
}

}  // namespace

DirHandle OpenListedMain(const ListedTree& tree, const std::string& main_dir, platform::OsError& error) {
  DirHandle h = DirHandle::OpenPath(main_dir, error);
  if (h.IsOpen() && !IsListedDir(tree, 0, h)) {
    error = kChangedError;
    return DirHandle();
  }
  return h;
}

DirHandle OpenListedChild(const ListedTree& tree, const DirHandle& parent, int32_t i, platform::OsError& error) {
  const bool link = tree.Node(i).kind == EntryKind::DirLink;
  DirHandle h = parent.OpenChild(tree.Name(i), link, error);
  if (!h.IsOpen()) {
    // A real directory that became a link or a file is not followed.
    if (!link && platform::IsNotDirectoryError(error)) error = kChangedError;
    return h;
  }
  if (!IsListedDir(tree, i, h) && !ListedChildStands(tree, parent, i)) {
    error = kChangedError;
    return DirHandle();
  }
  return h;
}

bool ListedChildStands(const ListedTree& tree, const DirHandle& parent, int32_t i) {
  const TreeNode& n = tree.Node(i);
  platform::OsError error = 0;
  return n.kind == EntryKind::Dir && !(n.flags & kOpened) && parent.ListsEntry(tree.Name(i), n.file, error);
}

DirHandle OpenListedDir(const ListedTree& tree, const std::string& main_dir, int32_t i, platform::OsError& error) {
  std::vector<int32_t> chain;
  for (int32_t a = i; a > 0; a = tree.Node(a).parent) chain.push_back(a);
  DirHandle h = OpenListedMain(tree, main_dir, error);
  for (auto it = chain.rbegin(); it != chain.rend() && h.IsOpen(); ++it) h = OpenListedChild(tree, h, *it, error);
  return h;
}

void ListTree(ListedTree& tree, const std::string& main_dir, const ListingSettings& settings) {
  platform::OsError error = 0;
  auto root = std::make_shared<DirHandle>(DirHandle::OpenPath(main_dir, error));
  if (!root->IsOpen()) return;
  FileId id;
  if (root->Id(id)) {
    tree.Node(0).file = id.file;
    tree.Node(0).volume = tree.VolumeIndex(id.volume);
    tree.Node(0).flags |= kOpened | (root->IsMountRoot() ? kMountRoot : 0);
  }
  Lister lister(tree, settings, main_dir);
  std::vector<int32_t> links;
  lister.Run({0, 0, nullptr, root, {}}, &links);
  root.reset();

  // Links, round by round in the order of their paths, so that which of
  // several links to one target is entered does not depend on the threads.
  if (!links.empty()) lister.CollectEntered();
  while (!links.empty() && !platform::Interrupted()) {
    std::vector<std::pair<std::string, int32_t>> round;
    for (int32_t l : links) round.emplace_back(tree.Path(l), l);
    links.clear();
    std::sort(round.begin(), round.end(), [](const auto& a, const auto& b) {
      const int c = platform::CompareTexts(a.first, b.first);
      return c != 0 ? c < 0 : a.second < b.second;
    });
    for (const auto& [path, l] : round) {
      if (platform::Interrupted()) break;
      TreeNode& node = tree.Node(l);
      DirHandle parent = OpenListedDir(tree, main_dir, node.parent, error);
      DirHandle target = parent.IsOpen() ? parent.OpenChild(tree.Name(l), true, error) : DirHandle();
      if (target.IsOpen() && target.Id(id) && lister.Foreign(id)) {
        node.flags |= kForeign;
        continue;
      }
      if (!target.IsOpen() || !target.Id(id) || !lister.Enter(id)) {
        node.flags |= kApart;  // its target is judged from the disk at its turn
        continue;
      }
      tree.SetLinkTarget(l, id);
      lister.Run(LinkTask(tree, l, std::move(target)), &links);
    }
  }
}
