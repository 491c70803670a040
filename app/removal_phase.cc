#include "app/removal_phase.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "app/app_params.h"
#include "app/handle_budget.h"
#include "app/per_thread.h"
#include "app/tree_listing.h"
#include "app/work_stack.h"
#include "fileutils/dir_enum.h"
#include "fileutils/text_utils.h"

namespace {

using platform::DirHandle;
using platform::EntryKind;
using platform::OsError;
using platform::RemoveStatus;
using HandlePtr = std::shared_ptr<DirHandle>;

// The verified opens of the listing, shared by the turns that need them.
HandlePtr Shared(DirHandle h) { return h.IsOpen() ? std::make_shared<DirHandle>(std::move(h)) : nullptr; }

HandlePtr OpenBelow(const ListedTree& tree, const DirHandle& parent, int32_t i, OsError& error) {
  return Shared(OpenListedChild(tree, parent, i, error));
}

HandlePtr OpenMain(const ListedTree& tree, const std::string& main_dir, OsError& error) {
  return Shared(OpenListedMain(tree, main_dir, error));
}

// The directories a turn needs: its own (to read it again) and its parent's
// (to remove it from). A handle that cannot be had comes with the error.
class TurnHandles {
 public:
  virtual ~TurnHandles() = default;
  virtual HandlePtr Own(int32_t i, OsError& error) = 0;
  virtual HandlePtr Parent(int32_t i, OsError& error) = 0;
  // The turn no longer needs its own directory open: on Windows an open
  // handle would keep a removed directory pending.
  virtual void DropOwn(int32_t i) = 0;
};

// Climbs from the open directory `child` (node `c`) to its parent node:
// the directory that holds a real directory is its "..", checked against
// the listing. Nothing for a link, whose ".." is its target's parent, nor
// where the OS has no such open.
HandlePtr Climb(const ListedTree& tree, const DirHandle& child, int32_t c) {
  OsError error = 0;
  return Shared(OpenListedParent(tree, child, c, error));
}

// The directories held open in the run's order: one opened for its
// children's removals stays open until its own turn, so that each removal
// names one entry of an open, verified parent. Past the budget, the last
// directory reached is kept aside (the cursor): the turns that follow in
// the run's order need it, its parent or a directory just below, so each is
// reached in a step or two and the cost stays linear in the tree's size.
class CachedHandles : public TurnHandles {
 public:
  // `held`: handles of this thread that the listing kept, each on the very
  // directory it read, used as they are.
  CachedHandles(const ListedTree& tree, const std::string& main_dir, int32_t budget,
                std::vector<ListingHandles::Held> held)
      : tree_(tree), main_dir_(main_dir), budget_(budget) {
    for (auto& [node, h] : held)
      if (h->UsableHere()) open_.emplace(node, std::move(h));
  }

  HandlePtr Own(int32_t i, OsError& error) override {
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
  HandlePtr Parent(int32_t i, OsError& error) override { return Own(tree_.Node(i).parent, error); }
  void DropOwn(int32_t i) override {
    open_.erase(i);
    if (!cursor_ || cursor_node_ != i) return;
    // The turns after this one need its parent: reached from here before
    // this directory's handle closes.
    const int32_t up = tree_.Node(i).parent;
    HandlePtr h = up >= 0 && !open_.count(up) ? Climb(tree_, *cursor_, i) : nullptr;
    cursor_ = std::move(h);
    cursor_node_ = up;
  }

 private:
  // Holds `h`, the handle of node `i`, while the budget lasts, else keeps
  // it as the cursor.
  HandlePtr Keep(int32_t i, HandlePtr h) {
    if (static_cast<int32_t>(open_.size()) < budget_) {
      open_.emplace(i, h);
    } else {
      cursor_ = h;
      cursor_node_ = i;
    }
    return h;
  }

  const ListedTree& tree_;
  const std::string& main_dir_;
  const int32_t budget_;
  std::unordered_map<int32_t, HandlePtr> open_;
  HandlePtr cursor_;
  int32_t cursor_node_ = -1;
};

// A directory whose children are having their turns, held open for them.
struct Frame {
  int32_t node;
  std::shared_ptr<Frame> up;  // the parent's frame; none above the main directory
  HandlePtr self;             // none when it could not be opened or held
  OsError error = 0;          // why it could not be opened; 0 when only not held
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

// The handles of one turn in a subtree walk: the frames of the node and of
// its parent; a leaf opens itself from its parent only when read again.
class FrameHandles : public TurnHandles {
 public:
  FrameHandles(const ListedTree& tree, const std::string& main_dir, FramePtr own, FramePtr parent,
               FrameCursor& cur)
      : tree_(tree), main_dir_(main_dir), own_(std::move(own)), parent_(std::move(parent)), cur_(cur) {}
  HandlePtr Own(int32_t i, OsError& error) override {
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
  HandlePtr Parent(int32_t, OsError& error) override {
    if (!parent_) {
      error = 0;
      return nullptr;
    }
    if (!parent_handle_) parent_handle_ = Reach(tree_, main_dir_, parent_, cur_, parent_error_);
    error = parent_error_;
    return parent_handle_;
  }
  void DropOwn(int32_t) override {
    leaf_.reset();
    leaf_opened_ = false;
    if (!own_) return;
    own_->self.reset();
    // The cursor moves to the parent before this directory's handle closes.
    if (cur_.frame != own_) return;
    HandlePtr up = cur_.handle && parent_ ? Climb(tree_, *cur_.handle, own_->node) : nullptr;
    cur_ = up ? FrameCursor{parent_, up} : FrameCursor{};
  }

 private:
  const ListedTree& tree_;
  const std::string& main_dir_;
  FramePtr own_;
  FramePtr parent_;
  HandlePtr leaf_;
  bool leaf_opened_ = false;
  OsError leaf_error_ = 0;
  HandlePtr parent_handle_;
  OsError parent_error_ = 0;
  FrameCursor& cur_;  // this thread's
};

class Phase {
  struct Visit;
  // Parked visits come back earliest gate first.
  struct ParkedLater {
    template <typename P>
    bool operator()(const P& a, const P& b) const {
      return a.first > b.first;
    }
  };

 public:
  Phase(ListedTree& tree, const MainDir& main, const RunSettings& settings, const std::vector<int32_t>& order,
        Report& report, std::vector<ListingHandles::Held> held)
      : tree_(tree),
        main_(main),
        settings_(settings),
        order_(order),
        report_(report),
        main_dir_(AddLongPathPrefix(settings.Directory)),
        clear_special_(settings.RemoveSpecialDirs && platform::kHasSpecialAttributes),
        watched_(platform::Out().IsInteractive()),
        pieces_(watched_ && !settings.DryRun && report.ShowsAttemptStart()),
        budget_(settings.Jobs),
        held_(std::move(held)) {}

  void Run(RunCounts& counts) {
    before_ = counts;
    if (settings_.Jobs > 1 && order_.size() > 1 && !AnyApart() && RunSubtrees(counts)) return;
    // In the run's order, one turn after the other.
    CachedHandles handles(tree_, main_dir_, HandleBudget(1).Size(), std::move(held_));
    try {
      for (const int32_t node : order_) {
        Turn(node, handles, [&] {
          if (pieces_) report_.AttemptStarted(tree_.Path(node));
        });
        handles.DropOwn(node);
        ReportTurn(node, counts);
      }
    } catch (...) {
      CountEnded(counts);
      throw;
    }
  }

 private:
  // A directory whose content depends on more than its own subtree: a link
  // not entered (its target was listed elsewhere or not at all), or one met
  // again below itself. Its turn must see exactly the removals made before
  // it in the run's order, so the turns are then taken one after the other.
  bool AnyApart() const {
    for (int32_t i = 0; i < tree_.Count(); ++i) {
      const TreeNode& n = tree_.Node(i);
      if ((n.flags & kApart) || (n.kind == EntryKind::DirLink && !(n.flags & kEntered))) return true;
    }
    return false;
  }

  // The counts of every turn that ended, its line written or not: once the
  // report has failed, the summary still tells all that was done. What was
  // counted before this phase (earlier trees, failed listings) stays.
  void CountEnded(RunCounts& counts) const {
    RunCounts ended = before_;
    for (const int32_t node : order_) {
      const NodeState s = tree_.Node(node).state.load(std::memory_order_acquire);
      if (s != NodeState::Removed && s != NodeState::Failed) continue;
      ++ended.Empty;
      if (!settings_.DryRun) ++(s == NodeState::Removed ? ended.Removed : ended.Errors);
    }
    counts = ended;
  }

  // Counts a turn that has ended and hands it to the report.
  void ReportTurn(int32_t node, RunCounts& counts) {
    const NodeState s = tree_.Node(node).state.load(std::memory_order_acquire);
    if (s != NodeState::Removed && s != NodeState::Failed) return;
    ++counts.Empty;
    const bool link = tree_.Node(node).kind == EntryKind::DirLink;
    if (settings_.DryRun) {
      report_.WouldRemove(tree_.Path(node), link, IsUncertain(node));
      return;
    }
    std::string msg;
    if (s == NodeState::Failed) {
      msg = FailureText(tree_.Node(node).error.load());
      std::lock_guard<std::mutex> g(lock_);
      auto it = messages_.find(node);
      if (it != messages_.end()) msg = it->second;
    }
    const bool removed = s == NodeState::Removed;
    ++(removed ? counts.Removed : counts.Errors);
    report_.AttemptEnded(tree_.Path(node), link, removed, msg);
  }

  // ---- One turn ------------------------------------------------------------

  // Whether the listing saw everything in the node and the run has removed
  // all of it: then the removal call itself is the test.
  static bool EmptiedByRun(const TreeNode& n) {
    return (n.flags & kEntered) && !(n.flags & kReadFailed) && n.removed.load() == n.entries;
  }

  enum class DiskLook { Empty, HasEntries, Missing, Unreachable, Refused, Changed, ReadFailed };

  // Reads node `i` from the disk now: through its link for a link.
  static DiskLook LookAtDisk(int32_t i, TurnHandles& handles) {
    OsError error = 0;
    HandlePtr h = handles.Own(i, error);
    if (!h) {
      if (error == kChangedError) return DiskLook::Changed;
      if (platform::IsNotFoundError(error)) return DiskLook::Missing;
      return platform::IsAccessError(error) ? DiskLook::Refused : DiskLook::Unreachable;
    }
    bool any = false;
    error = h->ReadEntries([&](const platform::DirEntryInfo&) {
      any = true;
      return false;
    });
    if (any) return DiskLook::HasEntries;
    return error ? DiskLook::ReadFailed : DiskLook::Empty;
  }

  // Whether a turn that found `look` on the disk goes on to the removal call.
  // A real directory that cannot be read is left to the OS, which refuses
  // one that is not empty. A link is removed whatever its target holds, so
  // it goes only when its target was read completely and found empty, or is
  // gone: a target that cannot be opened now (out of handles, a failing
  // disk) keeps the way to its content.
  static bool Attempts(DiskLook look, bool link) {
    if (look == DiskLook::HasEntries) return false;
    return !link || look == DiskLook::Empty || look == DiskLook::Missing;
  }

  // The turn of node `i`: judge it, attempt it if it is empty, record the
  // outcome. `before_attempt` runs right before the removal call.
  template <typename F>
  void Turn(int32_t i, TurnHandles& handles, F&& before_attempt) {
    TreeNode& n = tree_.Node(i);
    NodeState outcome = NodeState::Kept;
    try {
      if (platform::Interrupted() || stopping_.load(std::memory_order_relaxed))
        outcome = NodeState::Skipped;
      else
        outcome = settings_.DryRun ? Preview(i, handles) : Attempt(i, handles, before_attempt);
    } catch (const std::exception& e) {
      Fail(i, e.what());
      outcome = NodeState::Failed;
    } catch (...) {
      Fail(i, "Unknown error");
      outcome = NodeState::Failed;
    }
    if (outcome == NodeState::Removed && n.parent >= 0) tree_.Node(n.parent).removed.fetch_add(1);
    n.state.store(outcome);
    Notify(i);
  }

  void Fail(int32_t i, const std::string& msg) {
    std::lock_guard<std::mutex> g(lock_);
    messages_[i] = msg;
  }

  template <typename F>
  NodeState Attempt(int32_t i, TurnHandles& handles, F&& before_attempt) {
    TreeNode& n = tree_.Node(i);
    // What the user excluded stays, and so does everything above it.
    if (n.flags & (kHoldsExcluded | kExcluded)) return NodeState::Kept;
    // So does a directory changed more recently than the minimum age.
    if (n.flags & kTooYoung) return NodeState::Kept;
    if (Foreign(i, handles)) return NodeState::Kept;
    const bool link = n.kind == EntryKind::DirLink || (i == 0 && main_.IsLink());
    const bool shortcut = !link && EmptiedByRun(n);
    if (!shortcut) {
      // Judged from the disk at its turn. A real directory that cannot be
      // read is left to the OS, which refuses one that is not empty; a link
      // is removed whatever its target holds, so one whose target cannot be
      // read completely keeps the way to that content.
      if (!Attempts(LookAtDisk(i, handles), link)) return NodeState::Kept;
    }
    handles.DropOwn(i);
    n.state.store(NodeState::Attempting);
    Notify(i);
    before_attempt();
    const platform::RemoveResult r = RemoveNode(i, handles);
    switch (r.status) {
      case RemoveStatus::Removed:
      case RemoveStatus::Gone:
        return NodeState::Removed;
      case RemoveStatus::Changed:
        n.error.store(kChangedError);
        return NodeState::Failed;
      case RemoveStatus::Refused:
        break;
    }
    // The OS refused what the listing showed empty: if someone added content
    // meanwhile, the directory is judged as the disk shows it, unless its
    // attempt is already on a watched screen.
    if (shortcut && !pieces_ && LookAtDisk(i, handles) == DiskLook::HasEntries) return NodeState::Kept;
    n.error.store(r.error ? r.error : kStillThereError);
    return NodeState::Failed;
  }

  // Whether node `i` lies on another file system than the main directory
  // (for a link: its target) while the run is to stay on that one. What the
  // listing did not open is opened now.
  bool Foreign(int32_t i, TurnHandles& handles) {
    if (!settings_.OneFileSystem) return false;
    const TreeNode& n = tree_.Node(i);
    if (n.flags & kForeign) return true;
    const uint64_t main_volume = tree_.Volume(tree_.Node(0).volume);
    if (n.kind == EntryKind::Dir && (n.flags & kOpened)) return tree_.Volume(n.volume) != main_volume;
    if (n.flags & kEntered) return false;
    OsError error = 0;
    HandlePtr h = handles.Own(i, error);
    platform::FileId id;
    return h && h->Id(id) && id.volume != main_volume;
  }

  platform::RemoveResult RemoveNode(int32_t i, TurnHandles& handles) {
    const TreeNode& n = tree_.Node(i);
    OsError error = 0;
    // The main directory goes through the parent held since before the
    // listing, never by its path again.
    if (i == 0) return main_.Remove(clear_special_);
    HandlePtr parent = handles.Parent(i, error);
    if (!parent) {
      if (error == kChangedError) return {RemoveStatus::Changed, 0};
      return {platform::IsNotFoundError(error) ? RemoveStatus::Gone : RemoveStatus::Refused, error};
    }
    platform::RemoveResult r = parent->RemoveChild(tree_.Name(i), n.kind, n.file, clear_special_);
    // The entry shows the identity an open gives; one known from the
    // listing only is compared with the parent's listing read again.
    if (r.status == RemoveStatus::Changed && ListedChildStands(tree_, *parent, i))
      r = parent->RemoveChild(tree_.Name(i), n.kind, 0, clear_special_);
    return r;
  }

  // The entered real directory with identity `id`, or -1. The index is made
  // once, on the first link that asks.
  int32_t EnteredWithIdentity(const platform::FileId& id) {
    std::call_once(entered_index_once_, [&] {
      for (int32_t k = 0; k < tree_.Count(); ++k) {
        const TreeNode& t = tree_.Node(k);
        if (t.kind == EntryKind::Dir && (t.flags & kEntered))
          entered_index_.push_back({tree_.Volume(t.volume), t.file, k});
      }
      std::sort(entered_index_.begin(), entered_index_.end());
    });
    auto it = std::lower_bound(entered_index_.begin(), entered_index_.end(),
                               std::tuple(id.volume, id.file, INT32_MIN));
    return it != entered_index_.end() && std::get<0>(*it) == id.volume && std::get<1>(*it) == id.file
               ? std::get<2>(*it)
               : -1;
  }

  // What a real run would do, without changing anything: the listing and
  // the preview's own removals decide; what the listing did not read is
  // read from the disk. A directory listed although the listing could not
  // read all of it (or a directory below it that is listed so) is marked
  // uncertain: the run reads it again at its turn, and the OS decides.
  NodeState Preview(int32_t i, TurnHandles& handles) {
    if (Foreign(i, handles)) return NodeState::Kept;
    // The root of a mounted file system is attempted, and the OS refuses it.
    const NodeState s = PreviewContent(i, handles);
    return s == NodeState::Removed && MountRoot(i, handles) ? NodeState::Failed : s;
  }

  bool MountRoot(int32_t i, TurnHandles& handles) {
    const TreeNode& n = tree_.Node(i);
    if (n.kind != EntryKind::Dir) return false;
    if (n.flags & kOpened) return (n.flags & kMountRoot) != 0;
    OsError error = 0;
    HandlePtr h = handles.Own(i, error);
    return h && h->IsMountRoot();
  }

  NodeState PreviewContent(int32_t i, TurnHandles& handles) {
    const TreeNode& n = tree_.Node(i);
    if (n.flags & (kHoldsExcluded | kExcluded | kTooYoung)) return NodeState::Kept;
    if (n.flags & kEntered) {
      if (n.removed.load() != n.entries) return NodeState::Kept;
      if ((n.flags & kReadFailed) || AnyChildUncertain(i)) MarkUncertain(i);
      return NodeState::Removed;
    }
    if (n.kind == EntryKind::DirLink) {
      // A link to a directory that was entered elsewhere in the tree shows
      // what the preview has removed there so far.
      OsError error = 0;
      HandlePtr h = handles.Own(i, error);
      platform::FileId id;
      if (h && h->Id(id)) {
        const int32_t k = EnteredWithIdentity(id);
        if (k >= 0) return EmptiedByRun(tree_.Node(k)) ? NodeState::Removed : NodeState::Kept;
      }
    }
    // Not read by the listing: the run attempts it unless the disk shows
    // content now; unless the disk shows it empty or gone, the OS decides.
    const DiskLook look = LookAtDisk(i, handles);
    if (!Attempts(look, n.kind == EntryKind::DirLink)) return NodeState::Kept;
    if (look != DiskLook::Empty && look != DiskLook::Missing) MarkUncertain(i);
    return NodeState::Removed;
  }

  void MarkUncertain(int32_t i) {
    std::lock_guard<std::mutex> g(lock_);
    uncertain_.insert(i);
    any_uncertain_.store(true);
  }
  bool IsUncertain(int32_t i) {
    if (!any_uncertain_.load()) return false;
    std::lock_guard<std::mutex> g(lock_);
    return uncertain_.count(i) > 0;
  }
  bool AnyChildUncertain(int32_t i) {
    if (!any_uncertain_.load()) return false;
    std::lock_guard<std::mutex> g(lock_);
    const ListedTree& tree = tree_;
    return std::any_of(tree.ChildrenBegin(i), tree.ChildrenEnd(i),
                       [&](int32_t c) { return uncertain_.count(c) > 0; });
  }

  // ---- Subtrees in parallel, one writer -------------------------------------

  // Tells the writer when the turn it waits for has moved on.
  void Notify(int32_t i) {
    if (waiting_for_.load() != i) return;
    { std::lock_guard<std::mutex> g(lock_); }
    turn_moved_.notify_all();
  }

  struct Visit {
    int32_t node = -1;
    FramePtr up;
    FramePtr own;  // set: the directory's own turn, its children's all ended
  };

  // For a preview: the directories that hold, somewhere below, one the
  // listing did not read, whose turn reads the disk through its parent.
  // Only those are held open for the turns below them.
  void MarkDiskReaders() {
    reads_below_.assign(tree_.Count(), false);
    // A parent always comes before its children in the tree.
    for (int32_t i = tree_.Count() - 1; i > 0; --i) {
      if (!(tree_.Node(i).flags & kEntered) || reads_below_[i]) reads_below_[tree_.Node(i).parent] = true;
    }
  }

  // The earliest position in the run's order of a turn in each node's
  // subtree. A visit may start only while that position is near the writer,
  // so the turns keep close to the report: on a failed write or an interrupt
  // little has been done that the report has not reached.
  void ComputeGates() {
    gate_.assign(tree_.Count(), INT32_MAX);
    position_.assign(tree_.Count(), INT32_MAX);
    for (int32_t p = 0; p < static_cast<int32_t>(order_.size()); ++p) {
      const int32_t n = order_[p];
      position_[n] = p;
      gate_[n] = std::min(gate_[n], p);
      const int32_t up = tree_.Node(n).parent;
      if (up >= 0) gate_[up] = std::min(gate_[up], gate_[n]);
    }
    if (!settings_.RemoveMainDir && tree_.ChildCount(0) > 0) {
      for (const int32_t* c = tree_.ChildrenBegin(0); c != tree_.ChildrenEnd(0); ++c)
        gate_[0] = std::min(gate_[0], gate_[*c]);
    }
  }

  // Sets the visit aside when the first turn it would take is still too far
  // ahead of the writer; the writer hands it back as it moves on. A visit
  // takes its turns in its subtree's order, and a directory's own turn is a
  // visit of its own: so no turn is ever taken further ahead than the window.
  bool Park(Visit& v, WorkStack<Visit>& work) {
    const int32_t first = v.own ? position_[v.node] : gate_[v.node];
    if (first < writer_pos_.load(std::memory_order_acquire) + kWindow) return false;
    std::lock_guard<std::mutex> g(lock_);
    // Once the run is stopping, nothing waits: the visit ends at once.
    if (first < writer_pos_.load() + kWindow || stopping_.load()) return false;
    parked_.push({first, std::move(v)});
    work.Hold();
    parked_count_.fetch_add(1);
    return true;
  }

  // Hands back the visits that the writer's position now lets start; holds lock_.
  void Unpark(WorkStack<Visit>& work) {
    while (!parked_.empty() && parked_.top().first < writer_pos_.load() + kWindow) {
      Visit v = parked_.top().second;
      parked_.pop();
      parked_count_.fetch_sub(1);
      work.Unhold(std::move(v));
    }
  }

  // The run is stopping: the visits set aside are not taken at all.
  void DropParked(WorkStack<Visit>& work) {
    std::lock_guard<std::mutex> g(lock_);
    while (!parked_.empty()) {
      parked_.pop();
      parked_count_.fetch_sub(1);
      work.Unhold();
    }
  }

  // A node's children are visited; a leaf has its turn at once; a
  // directory's own turn comes when the last of its children's has ended.
  void VisitNode(Visit& v, std::vector<Visit>& more, WorkStack<Visit>& work) {
    if (tree_.ChildCount(v.node) == 0) {
      {
        // Its handles are let go before the parent's turn: on Windows an
        // open handle would keep the parent from going.
        FrameHandles h(tree_, main_dir_, nullptr, v.up, cursors_.Get());
        Turn(v.node, h, [] {});
      }
      Finished(v.up, work);
      return;
    }
    auto frame = std::make_shared<Frame>();
    frame->node = v.node;
    frame->up = v.up;
    HandlePtr self;
    // A preview removes nothing through the frame: it opens the directory
    // only for the turns below it that read the disk.
    const bool wanted = !settings_.DryRun || reads_below_[v.node];
    if (wanted && v.node == 0) {
      self = OpenMain(tree_, main_dir_, frame->error);
    } else if (wanted) {
      HandlePtr parent = Reach(tree_, main_dir_, v.up, cursors_.Get(), frame->error);
      if (parent) self = OpenBelow(tree_, *parent, v.node, frame->error);
    }
    // A limit of handles is no reason to give up the way: the directory is
    // reached again when a turn needs it.
    if (platform::IsHandleLimitError(frame->error)) frame->error = 0;
    frame->self = budget_.Hold(self);
    if (self && !frame->self) cursors_.Get() = {frame, self};
    // The child whose turns come first is taken first.
    const size_t from = more.size();
    for (const int32_t* c = tree_.ChildrenBegin(v.node); c != tree_.ChildrenEnd(v.node); ++c)
      more.push_back({*c, frame, nullptr});
    std::sort(more.begin() + static_cast<std::ptrdiff_t>(from), more.end(),
              [&](const Visit& a, const Visit& b) { return gate_[a.node] > gate_[b.node]; });
  }

  // A child of `frame`'s directory had its turn; the directory has its own
  // once every child has (set aside while too far ahead of the writer), and
  // so on upwards.
  void Finished(FramePtr frame, WorkStack<Visit>& work) {
    while (frame && tree_.Node(frame->node).pending.fetch_sub(1) == 1) {
      if (frame->node == 0) {
        // The main directory's turn comes after the workers', on the thread
        // that holds the handle its removal needs.
        main_frame_ = std::move(frame);
        return;
      }
      Visit own{frame->node, frame->up, frame};
      if (Park(own, work)) return;
      frame = DirectoryTurn(frame);
    }
  }

  // The own turn of the directory of `frame` (not the main directory's);
  // returns the parent's frame.
  FramePtr DirectoryTurn(const FramePtr& frame) {
    FrameHandles h(tree_, main_dir_, frame, frame->up, cursors_.Get());
    Turn(frame->node, h, [] {});
    frame->self.reset();
    return frame->up;
  }

  bool Ended(int32_t node) const {
    const NodeState s = tree_.Node(node).state.load();
    return s != NodeState::Waiting && s != NodeState::Attempting;
  }

  // The writer waits for the turn at `pos` to end, showing its first piece
  // meanwhile to a person watching; returns whether it did. Unwatched, it
  // waits for the last of the next kBatch turns, so that it sleeps and
  // wakes once for many lines. A visit parked after the writer last looked
  // is handed back first: under the lock a visit is either parked already
  // or sees the writer's position and runs.
  bool AwaitTurn(int32_t pos, WorkStack<Visit>& work) {
    const int32_t node = order_[pos];
    const int32_t last = static_cast<int32_t>(order_.size()) - 1;
    int32_t target = watched_ ? node : order_[std::min(pos + kBatch - 1, last)];
    bool piece = false;
    std::unique_lock<std::mutex> g(lock_);
    Unpark(work);
    for (;;) {
      waiting_for_.store(target);
      while (!Ended(target) && !all_done_) {
        // Watched, the writer waits for this turn alone.
        if (pieces_ && !piece && tree_.Node(node).state.load() == NodeState::Attempting) {
          g.unlock();
          report_.AttemptStarted(tree_.Path(node));
          piece = true;
          g.lock();
          continue;
        }
        turn_moved_.wait(g);
      }
      if (target == node || Ended(node) || all_done_) break;
      target = node;
    }
    waiting_for_.store(-1);
    return piece;
  }

  // The workers on a thread of their own while this one writes the report;
  // false, with nothing done, when that thread cannot be started.
  bool RunSubtrees(RunCounts& counts) {
    ComputeGates();
    if (settings_.DryRun) MarkDiskReaders();
    WorkStack<Visit> work;
    work.Push({0, nullptr, nullptr});
    std::exception_ptr failure;
    std::thread runner;
    try {
      runner = std::thread([&] {
        try {
          work.Run(settings_.Jobs, [&](Visit& v, std::vector<Visit>& more) {
            if (Park(v, work)) return;
            if (v.own)
              Finished(DirectoryTurn(v.own), work);
            else
              VisitNode(v, more, work);
          });
          // After a failed write nothing more is removed.
          if (main_frame_ && settings_.RemoveMainDir && !stopping_.load()) {
            FrameHandles h(tree_, main_dir_, main_frame_, nullptr, cursors_.Get());
            Turn(0, h, [] {});
          }
          main_frame_.reset();
        } catch (...) {
          failure = std::current_exception();
        }
        std::lock_guard<std::mutex> g(lock_);
        all_done_ = true;
        turn_moved_.notify_all();
      });
    } catch (const std::system_error&) {
      return false;
    }
    try {
      for (int32_t pos = 0; pos < static_cast<int32_t>(order_.size()); ++pos) {
        const int32_t node = order_[pos];
        if (!Ended(node)) AwaitTurn(pos, work);
        writer_pos_.store(pos + 1);
        if (parked_count_.load() > 0) {
          std::lock_guard<std::mutex> g(lock_);
          Unpark(work);
        }
        ReportTurn(node, counts);
      }
    } catch (...) {
      // A failed write ends the run: the turns still to come are skipped,
      // and the summary counts the turns that ended ahead of the report.
      stopping_.store(true);
      DropParked(work);
      runner.join();
      CountEnded(counts);
      throw;
    }
    runner.join();
    if (failure) std::rethrow_exception(failure);
    return true;
  }

  ListedTree& tree_;
  const MainDir& main_;
  const RunSettings& settings_;
  const std::vector<int32_t>& order_;
  Report& report_;
  const std::string main_dir_;
  const bool clear_special_;
  const bool watched_;
  const bool pieces_;  // attempts show their first piece while they run

  std::mutex lock_;
  std::condition_variable turn_moved_;
  std::atomic<int32_t> waiting_for_{-1};
  std::atomic<bool> stopping_{false};        // the report failed: no further turns
  static constexpr int32_t kWindow = 16384;  // turns ahead of the writer
  static constexpr int32_t kBatch = 64;      // turns the writer waits for at once
  std::vector<int32_t> gate_;
  std::vector<int32_t> position_;  // each node's own turn in the run's order
  std::vector<bool> reads_below_;  // preview: see MarkDiskReaders
  std::atomic<int32_t> writer_pos_{0};
  std::atomic<int32_t> parked_count_{0};  // visits in parked_
  std::priority_queue<std::pair<int32_t, Visit>, std::vector<std::pair<int32_t, Visit>>, ParkedLater> parked_;
  bool all_done_ = false;
  HandleBudget budget_;  // for the frames' handles
  // What the listing kept open, for the turns taken one after the other.
  std::vector<ListingHandles::Held> held_;
  PerThread<FrameCursor> cursors_;
  FramePtr main_frame_;  // the main directory's, once its children's turns ended
  RunCounts before_;     // what was counted when this phase began
  std::map<int32_t, std::string> messages_;
  std::unordered_set<int32_t> uncertain_;  // preview: listed, but the OS decides; under lock_
  std::atomic<bool> any_uncertain_{false};
  std::once_flag entered_index_once_;
  std::vector<std::tuple<uint64_t, uint64_t, int32_t>> entered_index_;  // volume, file, node
};

}  // namespace

std::string FailureText(OsError e) {
  if (e == kChangedError) return "The directory changed during the run and was left in place.";
  if (e == kStillThereError) return "The directory is still there after its removal.";
  return e > 0 ? platform::OsErrorMessage(e) : std::string();
}

std::string ListingFailureLine(const std::string& path) {
  return "Reading directory: " + QuotePath(path) + " ... FAILED";
}

void RunRemovalPhase(ListedTree& tree, const MainDir& main, const RunSettings& settings,
                     const std::vector<int32_t>& order, RunCounts& counts, Report& report,
                     std::vector<ListingHandles::Held> held) {
  Phase phase(tree, main, settings, order, report, std::move(held));
  phase.Run(counts);
}
