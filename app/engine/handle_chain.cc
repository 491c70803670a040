// Threads. CachedHandles belongs to one thread. In a subtree walk:
// - A Frame is made by the worker that visits its directory, which sets
//   `self` and `error` before it hands on its children's visits; those are
//   read by the children's turns (and theirs, walking up in Reach) and
//   `self` is let go by the directory's own turn, which comes after every
//   one of theirs has ended (TreeNode::pending). A frame lives as long as a
//   visit, a child's frame or a cursor refers to it.
// - A handle is used only by the thread that opened it: another thread
//   finds `self` not UsableHere and opens its own way, verified.
// - Each thread's FrameCursor is its own.
#include "app/engine/handle_chain.h"

#include <vector>

namespace {

using platform::DirHandle;
using platform::EntryKind;
using platform::FileId;
using platform::OsError;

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

// The verified opens of the listing, shared by the turns that need them.
HandlePtr Shared(DirHandle h) { return h.IsOpen() ? std::make_shared<DirHandle>(std::move(h)) : nullptr; }

// Climbs from the open directory `child` (node `c`) to its parent node:
// the directory that holds a real directory is its "..", checked against
// the listing. Nothing for a link, whose ".." is its target's parent, nor
// where the OS has no such open.
HandlePtr Climb(const ListedTree& tree, const DirHandle& child, int32_t c) {
  OpenFailure error;
  return Shared(OpenListedParent(tree, child, c, error));
}

}  // namespace

DirHandle OpenListedMain(const ListedTree& tree, const std::string& main_dir, OpenFailure& error) {
  error = {};
  DirHandle h = DirHandle::OpenPath(main_dir, error.os);
  if (h.IsOpen() && !IsListedDir(tree, 0, h)) {
    error = OpenFailure::Changed();
    return DirHandle();
  }
  return h;
}

DirHandle OpenListedChild(const ListedTree& tree, const DirHandle& parent, int32_t i, OpenFailure& error) {
  error = {};
  const bool link = tree.Node(i).kind == EntryKind::DirLink;
  DirHandle h = parent.OpenChild(tree.Name(i), link, error.os);
  if (!h.IsOpen()) {
    // A real directory that became a link or a file is not followed.
    if (!link && platform::IsNotDirectoryError(error.os)) error = OpenFailure::Changed();
    return h;
  }
  if (!IsListedDir(tree, i, h) && !ListedChildStands(tree, parent, i)) {
    error = OpenFailure::Changed();
    return DirHandle();
  }
  return h;
}

DirHandle OpenListedParent(const ListedTree& tree, const DirHandle& child, int32_t c, OpenFailure& error) {
  error = {};
  const int32_t up = tree.Node(c).parent;
  if (up < 0 || tree.Node(c).kind != EntryKind::Dir) {
    error = OpenFailure::Changed();
    return DirHandle();
  }
  DirHandle h = child.OpenParent(error.os);
  if (h.IsOpen() && !IsListedDir(tree, up, h)) {
    error = OpenFailure::Changed();
    return DirHandle();
  }
  return h;
}

DirHandle CopyListed(const ListedTree& tree, const DirHandle& h, int32_t i, OpenFailure& error) {
  error = {};
  DirHandle copy = h.CopyHere(error.os);
  if (copy.IsOpen() && !IsListedDir(tree, i, copy)) {
    error = OpenFailure::Changed();
    return DirHandle();
  }
  return copy;
}

bool ListedChildStands(const ListedTree& tree, const DirHandle& parent, int32_t i) {
  const TreeNode& n = tree.Node(i);
  platform::OsError error = 0;
  return n.kind == EntryKind::Dir && !(n.flags & kOpened) && parent.ListsEntry(tree.Name(i), n.file, error);
}

DirHandle OpenListedDir(const ListedTree& tree, const std::string& main_dir, int32_t i, OpenFailure& error) {
  HandlePtr h = WalkToNode(
      tree, main_dir, i, [](int32_t) { return HeldHandle{}; }, [](int32_t, HandlePtr p) { return p; }, error);
  return h ? std::move(*h) : DirHandle();
}

HandlePtr OpenBelow(const ListedTree& tree, const DirHandle& parent, int32_t i, OpenFailure& error) {
  return Shared(OpenListedChild(tree, parent, i, error));
}

HandlePtr OpenMain(const ListedTree& tree, const std::string& main_dir, OpenFailure& error) {
  return Shared(OpenListedMain(tree, main_dir, error));
}

HandlePtr CachedHandles::Own(int32_t i, OpenFailure& error) {
  error = {};
  if (auto held = open_.find(i); held != open_.end()) return held->second;
  if (cursor_ && cursor_node_ == i) return cursor_;
  if (cursor_ && tree_.Node(cursor_node_).parent == i) {
    if (HandlePtr up = Climb(tree_, *cursor_, cursor_node_)) return Keep(i, up);
  }
  auto walk = [&] {
    return WalkToNode(
        tree_, main_dir_, i,
        [&](int32_t a) {
          if (auto it = open_.find(a); it != open_.end()) return HeldHandle{it->second, {}};
          return HeldHandle{cursor_ && a == cursor_node_ ? cursor_ : nullptr, {}};
        },
        [&](int32_t a, HandlePtr h) { return Keep(a, std::move(h)); }, error);
  };
  HandlePtr h = walk();
  if (h || !platform::IsHandleLimitError(error.os) || open_.empty()) return h;
  // Out of handles: what is held is let go (each is reached again, verified,
  // when a turn needs it) and the way is walked with the room that frees.
  open_.clear();
  return walk();
}

void CachedHandles::DropOwn(int32_t i) {
  open_.erase(i);
  if (!cursor_ || cursor_node_ != i) return;
  // The turns after this one need its parent: reached from here before
  // this directory's handle closes.
  const int32_t up = tree_.Node(i).parent;
  HandlePtr h = up >= 0 && !open_.count(up) ? Climb(tree_, *cursor_, i) : nullptr;
  cursor_ = std::move(h);
  cursor_node_ = up;
}

HandlePtr CachedHandles::Keep(int32_t i, HandlePtr h) {
  if (HandlePtr held = budget_.Hold(h)) {
    open_.emplace(i, std::move(held));
  } else {
    cursor_ = h;
    cursor_node_ = i;
  }
  return h;
}

namespace {

// What frame `at` holds of its node for this thread: its handle, the
// cursor's, a verified copy of another thread's (`opened` then set), or the
// failure that closed the way there.
HeldHandle HeldAt(const ListedTree& tree, const Frame& at, const FrameCursor& cur, bool& opened) {
  if (at.self && at.self->UsableHere()) return HeldHandle{at.self, {}};
  if (cur.frame.get() == &at && cur.handle) return HeldHandle{cur.handle, {}};
  // Another thread's handle: a copy of this thread's own, verified,
  // which the cursor keeps for the turns that follow.
  if (at.self) {
    OpenFailure copy_error;
    if (HandlePtr copy = Shared(CopyListed(tree, *at.self, at.node, copy_error))) {
      opened = true;
      return HeldHandle{std::move(copy), {}};
    }
  }
  // The way there is known to be closed.
  if (!at.self && at.error) return HeldHandle{nullptr, at.error};
  return HeldHandle{};
}

}  // namespace

HandlePtr Reach(const ListedTree& tree, const std::string& main_dir, const FramePtr& frame, FrameCursor& cur,
                OpenFailure& error) {
  error = {};
  if (cur.frame == frame && cur.handle) return cur.handle;
  if (cur.frame && cur.handle && cur.frame->up == frame) {
    if (HandlePtr up = Climb(tree, *cur.handle, cur.frame->node)) {
      cur = {frame, up};
      return up;
    }
  }
  // The frames above `frame` are those of the nodes above its node, asked
  // in the same order.
  const Frame* f = frame.get();
  bool opened = false;
  HandlePtr h = WalkToNode(
      tree, main_dir, frame->node,
      [&](int32_t) {
        const Frame* at = f;
        f = f ? f->up.get() : nullptr;
        return at ? HeldAt(tree, *at, cur, opened) : HeldHandle{};
      },
      [&](int32_t, HandlePtr p) {
        opened = true;
        return p;
      },
      error);
  if (h && opened) cur = {frame, h};
  return h;
}

HandlePtr FrameHandles::Own(int32_t i, OpenFailure& error) {
  if (own_) return Reach(tree_, main_dir_, own_, cur_, error);
  // A leaf's own directory, opened once for all the turn's looks at it.
  if (!leaf_opened_) {
    leaf_opened_ = true;
    if (i == 0) {
      leaf_ = OpenMain(tree_, main_dir_, leaf_error_);
    } else {
      HandlePtr p = Parent(i, leaf_error_);
      leaf_ = p ? OpenBelow(tree_, *p, i, leaf_error_) : nullptr;
    }
  }
  error = leaf_error_;
  return leaf_;
}

HandlePtr FrameHandles::Parent(int32_t, OpenFailure& error) {
  if (!parent_) {
    error = {};
    return nullptr;
  }
  if (!parent_handle_) parent_handle_ = Reach(tree_, main_dir_, parent_, cur_, parent_error_);
  error = parent_error_;
  return parent_handle_;
}

void FrameHandles::DropOwn(int32_t) {
  leaf_.reset();
  leaf_opened_ = false;
  if (!own_) return;
  own_->self.reset();
  // The cursor moves to the parent before this directory's handle closes.
  if (cur_.frame != own_) return;
  HandlePtr up = cur_.handle && parent_ ? Climb(tree_, *cur_.handle, own_->node) : nullptr;
  cur_ = up ? FrameCursor{parent_, up} : FrameCursor{};
}

HandlePtr HandleWalker::Held(int32_t i) const {
  for (auto it = held_.rbegin(); it != held_.rend(); ++it)
    if (it->first == i) return it->second;
  return nullptr;
}

void HandleWalker::Hold(int32_t i, HandlePtr h) {
  if (!h || most_held_ == 0) return;
  std::erase_if(held_, [&](const auto& e) { return e.first == i; });
  if (held_.size() >= most_held_) held_.erase(held_.begin());
  held_.emplace_back(i, std::move(h));
}

HandlePtr HandleWalker::Climb(int32_t i) {
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    int32_t steps = 0;
    int32_t a = it->first;
    for (; a >= 0 && a != i && steps < kMostClimb; a = tree_->Node(a).parent) ++steps;
    if (a != i || steps == 0) continue;
    HandlePtr at = it->second;
    for (int32_t c = it->first; c != i && at; c = tree_->Node(c).parent) {
      OpenFailure error;
      at = Shared(OpenListedParent(*tree_, *at, c, error));
    }
    return at;
  }
  return nullptr;
}

HandlePtr HandleWalker::Reach(int32_t i, OpenFailure& error) {
  error = {};
  if (HandlePtr h = Held(i)) return h;
  if (HandlePtr up = Climb(i)) {
    Hold(i, up);
    return up;
  }
  const auto walk = [&] {
    return WalkToNode(
        *tree_, *main_dir_, i,
        [&](int32_t a) {
          return HeldHandle{Held(a), {}};
        },
        [&](int32_t a, HandlePtr h) {
          Hold(a, h);
          return h;
        },
        error);
  };
  HandlePtr h = walk();
  if (h || !platform::IsHandleLimitError(error.os) || held_.empty()) return h;
  // Out of handles: what is held is let go, and the way is walked with the
  // room that frees.
  held_.clear();
  return walk();
}
