#include "app/handle_chain.h"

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
  OsError error = 0;
  return Shared(OpenListedParent(tree, child, c, error));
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

DirHandle OpenListedChild(const ListedTree& tree, const DirHandle& parent, int32_t i,
                          platform::OsError& error) {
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

DirHandle OpenListedParent(const ListedTree& tree, const DirHandle& child, int32_t c,
                           platform::OsError& error) {
  const int32_t up = tree.Node(c).parent;
  if (up < 0 || tree.Node(c).kind != EntryKind::Dir) {
    error = kChangedError;
    return DirHandle();
  }
  DirHandle h = child.OpenParent(error);
  if (h.IsOpen() && !IsListedDir(tree, up, h)) {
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

DirHandle OpenListedDir(const ListedTree& tree, const std::string& main_dir, int32_t i,
                        platform::OsError& error) {
  std::vector<int32_t> chain;
  for (int32_t a = i; a > 0; a = tree.Node(a).parent) chain.push_back(a);
  DirHandle h = OpenListedMain(tree, main_dir, error);
  for (auto it = chain.rbegin(); it != chain.rend() && h.IsOpen(); ++it)
    h = OpenListedChild(tree, h, *it, error);
  return h;
}
HandlePtr OpenBelow(const ListedTree& tree, const DirHandle& parent, int32_t i, OsError& error) {
  return Shared(OpenListedChild(tree, parent, i, error));
}

HandlePtr OpenMain(const ListedTree& tree, const std::string& main_dir, OsError& error) {
  return Shared(OpenListedMain(tree, main_dir, error));
}

HandlePtr CachedHandles::Own(int32_t i, OsError& error) {
  error = 0;
  if (auto held = open_.find(i); held != open_.end()) return held->second;
  if (cursor_ && cursor_node_ == i) return cursor_;
  if (cursor_ && tree_.Node(cursor_node_).parent == i) {
    if (HandlePtr up = Climb(tree_, *cursor_, cursor_node_)) return Keep(i, up);
  }
  std::vector<int32_t> chain;
  HandlePtr h;
  for (int32_t a = i; a >= 0; a = tree_.Node(a).parent) {
    auto it = open_.find(a);
    if (it != open_.end()) {
      h = it->second;
      break;
    }
    if (cursor_ && a == cursor_node_) {
      h = cursor_;
      break;
    }
    chain.push_back(a);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    h = h ? OpenBelow(tree_, *h, *it, error) : OpenMain(tree_, main_dir_, error);
    if (!h) return nullptr;
    h = Keep(*it, h);
  }
  return h;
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
  if (static_cast<int32_t>(open_.size()) < budget_) {
    open_.emplace(i, h);
  } else {
    cursor_ = h;
    cursor_node_ = i;
  }
  return h;
}

HandlePtr Reach(const ListedTree& tree, const std::string& main_dir, const FramePtr& frame, FrameCursor& cur,
                OsError& error) {
  error = 0;
  if (cur.frame == frame && cur.handle) return cur.handle;
  if (cur.frame && cur.handle && cur.frame->up == frame) {
    if (HandlePtr up = Climb(tree, *cur.handle, cur.frame->node)) {
      cur = {frame, up};
      return up;
    }
  }
  std::vector<const Frame*> chain;
  HandlePtr h;
  for (const Frame* f = frame.get(); f; f = f->up.get()) {
    if (f->self && f->self->UsableHere()) {
      h = f->self;
      break;
    }
    if (cur.frame.get() == f && cur.handle) {
      h = cur.handle;
      break;
    }
    if (!f->self && f->error) {
      error = f->error;  // the way there is known to be closed
      return nullptr;
    }
    chain.push_back(f);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    h = h ? OpenBelow(tree, *h, (*it)->node, error) : OpenMain(tree, main_dir, error);
    if (!h) return nullptr;
  }
  if (!chain.empty()) cur = {frame, h};
  return h;
}

HandlePtr FrameHandles::Own(int32_t i, OsError& error) {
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

HandlePtr FrameHandles::Parent(int32_t, OsError& error) {
  if (!parent_) {
    error = 0;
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
