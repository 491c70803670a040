// The verified handle chain: the directories of the listed tree reached
// through open handles, each opened from its open parent (or climbed to from
// an open child) and checked against what the listing recorded, so that
// whatever the run does acts on the directory the listing saw, or on
// nothing. The handles kept for later use count against the tree's handle
// budget (app/engine/handle_budget.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/engine/handle_budget.h"
#include "app/engine/listed_tree.h"
#include "app/engine/listing_handles.h"
#include "app/engine/run_outcome.h"
#include "platform/platform.h"

// Opening what the listing saw, verified: each returns a closed handle with
// `error` set when the open fails: the OS's reason, or `changed` when
// something else stands there now (another identity, or a link or a file where a real
// directory was listed; a component listed as a link is followed and must
// lead where it led then).
// The main directory (node 0), by its path in the form the OS takes.
platform::DirHandle OpenListedMain(const ListedTree& tree, const std::string& main_dir, OpenFailure& error);
// Node `i`, from its parent's open handle.
platform::DirHandle OpenListedChild(const ListedTree& tree, const platform::DirHandle& parent, int32_t i,
                                    OpenFailure& error);
// The parent of node `c`, from c's open handle (its ".."): only for a real
// directory, whose ".." is the directory that holds it, and where the OS has
// such an open.
platform::DirHandle OpenListedParent(const ListedTree& tree, const platform::DirHandle& child, int32_t c,
                                     OpenFailure& error);
// A handle of this thread's own on node `i`'s directory, copied from `h`,
// another thread's open of it (platform::DirHandle::CopyHere), and checked
// against the listing as an open is.
platform::DirHandle CopyListed(const ListedTree& tree, const platform::DirHandle& h, int32_t i,
                               OpenFailure& error);
// Whether node `i`, a real directory that the listing knows from its
// parent's listing only, still stands in `parent`'s listing as it did: an
// open of it may show another identity (a mount point, overlayfs).
bool ListedChildStands(const ListedTree& tree, const platform::DirHandle& parent, int32_t i);
// Node `i`, from the main directory down, one component at a time.
platform::DirHandle OpenListedDir(const ListedTree& tree, const std::string& main_dir, int32_t i,
                                  OpenFailure& error);

using HandlePtr = std::shared_ptr<platform::DirHandle>;

// What a walk up the tree finds at a node: a handle to go down from, a way
// known to be closed, or neither (the walk goes on up).
struct HeldHandle {
  HandlePtr handle;
  OpenFailure closed;
};

// The verified opens as shared handles: none when the open failed.
HandlePtr OpenMain(const ListedTree& tree, const std::string& main_dir, OpenFailure& error);
HandlePtr OpenBelow(const ListedTree& tree, const platform::DirHandle& parent, int32_t i, OpenFailure& error);

// The one way to a listed directory through handles: up from node `i` to
// the nearest node that `held` gives a handle for (`held` is asked of `i`,
// then of each ancestor in turn, until it gives one or a closed way; past
// the main directory the main directory is opened by its path), then down
// one listed component at a time, each open verified. `opened(node, h)` is
// told of each directory opened on the way down and gives back the handle
// to go on from. With `error` set, nothing when a step fails.
template <typename Held, typename Opened>
HandlePtr WalkToNode(const ListedTree& tree, const std::string& main_dir, int32_t i, Held&& held,
                     Opened&& opened, OpenFailure& error) {
  error = {};
  std::vector<int32_t> chain;
  HandlePtr h;
  for (int32_t a = i; a >= 0; a = tree.Node(a).parent) {
    HeldHandle at = held(a);
    if (at.handle) {
      h = std::move(at.handle);
      break;
    }
    if (at.closed) {
      error = at.closed;
      return nullptr;
    }
    chain.push_back(a);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    h = h ? OpenBelow(tree, *h, *it, error) : OpenMain(tree, main_dir, error);
    if (!h) return nullptr;
    h = opened(*it, std::move(h));
  }
  return h;
}

// One thread's way through the listed tree: the directories it reached
// last, held in a bounded ring, from which the next directory it asks for
// is reached by the fewest verified steps: held already, climbed to from a
// held directory below it (a real directory's ".."), or opened down from
// the nearest held directory above it, or else from the main directory by
// its path. Every step is checked against the listing. A walker belongs to
// the thread that uses it, and so do the handles it holds.
class HandleWalker {
 public:
  // How far a climb from a held directory goes.
  static constexpr int32_t kMostClimb = 64;

  HandleWalker() = default;
  // Binds the walker to `tree`, whose main directory is at `main_dir` (in
  // the form the OS takes), with room for `most_held` held directories.
  HandleWalker(const ListedTree& tree, const std::string& main_dir, size_t most_held) {
    Bind(tree, main_dir, most_held);
  }
  void Bind(const ListedTree& tree, const std::string& main_dir, size_t most_held) {
    tree_ = &tree;
    main_dir_ = &main_dir;
    most_held_ = most_held;
  }
  bool Bound() const { return tree_ != nullptr; }

  // Node `i`'s directory (`i` a node of the tree, 0 the main directory);
  // none, with the failure, when a step fails.
  HandlePtr Reach(int32_t i, OpenFailure& error);
  // `h`, opened and verified elsewhere by this thread, is node `i`'s
  // directory: the newest held one.
  void Hold(int32_t i, HandlePtr h);

 private:
  // The held directory that is node `i`, or none.
  HandlePtr Held(int32_t i) const;
  // From the newest held directory below `i`, within kMostClimb levels, up
  // to `i`; none when there is no such way or a step fails.
  HandlePtr Climb(int32_t i);

  const ListedTree* tree_ = nullptr;
  const std::string* main_dir_ = nullptr;
  size_t most_held_ = 0;
  std::vector<std::pair<int32_t, HandlePtr>> held_;  // the oldest first
};

// The directories a turn needs: its own (to read it again) and its parent's
// (to remove it from). A handle that cannot be had comes with the error.
class TurnHandles {
 public:
  virtual ~TurnHandles() = default;
  virtual HandlePtr Own(int32_t i, OpenFailure& error) = 0;
  virtual HandlePtr Parent(int32_t i, OpenFailure& error) = 0;
  // The turn no longer needs its own directory open: on Windows an open
  // handle would keep a removed directory pending.
  virtual void DropOwn(int32_t i) = 0;
};

// The directories held open in the run's order: one opened for its
// children's removals stays open until its own turn, so that each removal
// names one entry of an open, verified parent. Past the budget, the last
// directory reached is kept aside (the cursor): the turns that follow in
// the run's order need it, its parent or a directory just below, so each is
// reached in a step or two and the cost stays linear in the tree's size.
class CachedHandles : public TurnHandles {
 public:
  // What it holds counts against `budget`. `held`: the handles the listing
  // kept, each on the very directory it read and held against the same
  // budget, used as they are: the listing keeps them only where one thread
  // lists and takes the turns in order, this one.
  CachedHandles(const ListedTree& tree, const std::string& main_dir, HandleBudget& budget,
                const std::vector<ListingHandles::Held>& held = {})
      : tree_(tree), main_dir_(main_dir), budget_(budget), open_(held.begin(), held.end()) {}

  HandlePtr Own(int32_t i, OpenFailure& error) override;
  HandlePtr Parent(int32_t i, OpenFailure& error) override { return Own(tree_.Node(i).parent, error); }
  void DropOwn(int32_t i) override;

 private:
  // Holds `h`, the handle of node `i`, while the budget lasts, else keeps
  // it as the cursor.
  HandlePtr Keep(int32_t i, HandlePtr h);

  const ListedTree& tree_;
  const std::string& main_dir_;
  HandleBudget& budget_;
  std::unordered_map<int32_t, HandlePtr> open_;
  HandlePtr cursor_;
  int32_t cursor_node_ = -1;
};

// A directory whose children are having their turns, held open for them.
struct Frame {
  int32_t node;
  std::shared_ptr<Frame> up;  // the parent's frame; none above the main directory
  HandlePtr self;             // none when it could not be opened or held
  OpenFailure error;          // why it could not be opened; none when only not held
};
using FramePtr = std::shared_ptr<Frame>;

// The directory each worker reached last through frames that hold no
// handle: the next turns of that worker need it, its parent or a directory
// just below it, each a step away.
struct FrameCursor {
  FramePtr frame;
  HandlePtr handle;
};

// A handle of this thread's own on the directory of `frame`: the frame's
// when this thread opened and holds it, else reached from this thread's
// cursor or opened again from the nearest frame above that this thread can
// use (or from the main directory), verified all the way.
HandlePtr Reach(const ListedTree& tree, const std::string& main_dir, const FramePtr& frame, FrameCursor& cur,
                OpenFailure& error);

// The handles of one turn in a subtree walk: the frames of the node and of
// its parent; a leaf opens itself from its parent only when read again.
class FrameHandles : public TurnHandles {
 public:
  FrameHandles(const ListedTree& tree, const std::string& main_dir, FramePtr own, FramePtr parent,
               FrameCursor& cur)
      : tree_(tree), main_dir_(main_dir), own_(std::move(own)), parent_(std::move(parent)), cur_(cur) {}
  HandlePtr Own(int32_t i, OpenFailure& error) override;
  HandlePtr Parent(int32_t, OpenFailure& error) override;
  void DropOwn(int32_t) override;

 private:
  const ListedTree& tree_;
  const std::string& main_dir_;
  FramePtr own_;
  FramePtr parent_;
  HandlePtr leaf_;
  bool leaf_opened_ = false;
  OpenFailure leaf_error_;
  HandlePtr parent_handle_;
  OpenFailure parent_error_;
  FrameCursor& cur_;  // this thread's
};
