// Threads. The Take calls come from many workers at once, each for a node
// of its own; FailureReason and Uncertain from the writer, for a turn that
// has ended.
// - A turn writes TreeNode::error of its own node before the scheduler
//   stores the node's state; the writer reads it after it saw the state.
//   The listing's fields (flags, file, volume, entries) are only read.
// - lock_ guards failures_ and uncertain_; any_uncertain_ is a hint read
//   without it (set under it, after the insert). entered_index_ is built
//   once, under entered_index_once_, and only read after.
// - in_order_ belongs to the writer's thread (the turns taken one after the
//   other); cursors_ are each thread's own; budget_ is shared and atomic.
#include "app/engine/directory_turn.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "app/engine/handle_budget.h"
#include "app/engine/identity_index.h"
#include "app/engine/handle_chain.h"
#include "app/engine/per_thread.h"
#include "app/report/report_events.h"
#include "app/rules/rules.h"
#include "platform/mutex.h"

namespace {

using platform::EntryKind;
using platform::OsError;

class DirectoryTurns final : public TurnTaker {
 public:
  DirectoryTurns(ListedTree& tree, const MainDir& main, const RunSettings& settings, const Rules& rules,
                 bool pieces, HandleBudget& budget, std::vector<ListingHandles::Held> held)
      : tree_(tree),
        main_(main),
        settings_(settings),
        main_dir_(settings.Directory),
        clear_special_(settings.RemoveSpecialDirs && platform::kHasSpecialAttributes),
        pieces_(pieces),
        rules_(rules),
        budget_(budget),
        held_(std::move(held)) {
    if (settings.DryRun && !settings.Plan.OneThread()) MarkDiskReaders();
  }

  NodeState TakeInOrder(int32_t node, AttemptSignal& signal) override {
    if (!in_order_) {
      in_order_.emplace(tree_, main_dir_, budget_, held_);
      // The cache holds them from here on, and lets each go at its turn.
      std::vector<ListingHandles::Held>().swap(held_);
    }
    const NodeState s = Turn(node, *in_order_, signal);
    in_order_->DropOwn(node);
    return s;
  }

  FramePtr OpenFrame(int32_t node, const FramePtr& up) override {
    auto frame = std::make_shared<Frame>();
    frame->node = node;
    frame->up = up;
    Open(frame);
    return frame;
  }

  void CloseFrame(const FramePtr& frame) override { frame->self.reset(); }

  // The frame's directory, opened and held for its children's turns.
  void Open(const FramePtr& frame) {
    // A preview removes nothing through the frame: it opens the directory
    // only for the turns below it that read the disk.
    if (settings_.DryRun && !reads_below_.empty() && !reads_below_[frame->node]) return;
    HandlePtr self;
    if (frame->node == 0) {
      self = OpenMain(tree_, main_dir_, frame->error);
    } else {
      HandlePtr parent = Reach(tree_, main_dir_, frame->up, cursors_.Get(), frame->error);
      if (parent) self = OpenBelow(tree_, *parent, frame->node, frame->error);
    }
    // A limit of handles is no reason to give up the way: the directory is
    // reached again when a turn needs it.
    if (platform::IsHandleLimitError(frame->error.os)) frame->error = {};
    frame->self = budget_.Hold(self);
    if (self && !frame->self) cursors_.Get() = {frame, self};
  }

  NodeState TakeInSubtree(int32_t node, const FramePtr& own, const FramePtr& up,
                          AttemptSignal& signal) override {
    FrameHandles h(tree_, main_dir_, own, up, cursors_.Get());
    return Turn(node, h, signal);
  }

  Failure FailureOf(int32_t node) override {
    const TreeNode& n = tree_.Node(node);
    {
      platform::MutexLock g(lock_);
      auto it = failures_.find(node);
      if (it != failures_.end()) return it->second;
    }
    return Failure::Of(RunOutcome{n.outcome.load(), n.error.load()});
  }

  bool Uncertain(int32_t node) override { return IsUncertain(node); }

  std::vector<FileTurn> Files(int32_t node) override {
    platform::MutexLock g(lock_);
    auto it = files_.find(node);
    return it != files_.end() ? it->second : std::vector<FileTurn>();
  }

 private:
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

  // Whether the listing saw everything in the node and the run has removed
  // all of it: then the removal call itself is the test.
  static bool EmptiedByRun(const TreeNode& n) {
    return (n.flags & kEntered) && !(n.flags & kReadFailed) && n.removed.load() == n.entries;
  }

  enum class DiskLook { Empty, HasEntries, Missing, Unreachable, Refused, Changed, ReadFailed };

  // Reads node `i` from the disk now: through its link for a link.
  static DiskLook LookAtDisk(int32_t i, TurnHandles& handles) {
    OpenFailure error;
    HandlePtr h = handles.Own(i, error);
    if (!h) {
      if (error.changed) return DiskLook::Changed;
      if (platform::IsNotFoundError(error.os)) return DiskLook::Missing;
      return platform::IsAccessError(error.os) ? DiskLook::Refused : DiskLook::Unreachable;
    }
    bool any = false;
    const OsError read_error = h->ReadEntries([&](const platform::DirEntryInfo&) {
      any = true;
      return false;
    });
    if (any) return DiskLook::HasEntries;
    return read_error ? DiskLook::ReadFailed : DiskLook::Empty;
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

  // The turn of node `i`: judge it, attempt it if it is empty; returns the
  // outcome. `signal` is told right before the removal call.
  NodeState Turn(int32_t i, TurnHandles& handles, AttemptSignal& signal) {
    try {
      return settings_.DryRun ? Preview(i, handles) : Attempt(i, handles, signal);
    } catch (const std::exception& e) {
      Fail(i, Failure::Unexpected(e.what()));
    } catch (...) {
      Fail(i, Failure::Unexpected("Unknown error"));
    }
    return NodeState::Failed;
  }

  void Fail(int32_t i, Failure failure) {
    platform::MutexLock g(lock_);
    failures_[i] = std::move(failure);
  }

  bool IsLink(int32_t i) const {
    return tree_.Node(i).kind == EntryKind::DirLink || (i == 0 && main_.IsLink());
  }

  // Whether node `i`, which holds junk files, goes with them: the listing
  // read it whole, it is no link (whose removal would leave its target's
  // files), and the run has removed everything else it held.
  bool GoesWithJunk(int32_t i) const { return !IsLink(i) && EmptiedByRun(tree_.Node(i)); }

  NodeState Attempt(int32_t i, TurnHandles& handles, AttemptSignal& signal) {
    TreeNode& n = tree_.Node(i);
    if (KeptByRules(i, handles)) return NodeState::Kept;
    if (n.flags & kHoldsJunk) return AttemptWithJunk(i, handles);
    const bool link = IsLink(i);
    const bool shortcut = !link && EmptiedByRun(n);
    if (!shortcut) {
      // Judged from the disk at its turn. A real directory that cannot be
      // read is left to the OS, which refuses one that is not empty; a link
      // is removed whatever its target holds, so one whose target cannot be
      // read completely keeps the way to that content.
      if (!Attempts(LookAtDisk(i, handles), link)) return NodeState::Kept;
    }
    handles.DropOwn(i);
    signal.Attempting(i);
    const RunOutcome r = RemoveNode(i, handles);
    if (r.Succeeded()) return NodeState::Removed;
    // The OS refused what the listing showed empty: if someone added content
    // meanwhile, the directory is judged as the disk shows it, unless its
    // attempt is already on a watched screen.
    if (r.kind != Outcome::Changed && shortcut && !pieces_ && LookAtDisk(i, handles) == DiskLook::HasEntries)
      return NodeState::Kept;
    n.error.store(r.error);
    n.outcome.store(r.kind);
    return NodeState::Failed;
  }

  // The attempt on a directory that holds junk files: each file, checked to
  // be the one the listing saw, is removed through the open directory; the
  // first that cannot be is left, and so is the directory. The report shows
  // the files' lines before the directory's whole line, so no first piece is
  // shown while it runs.
  NodeState AttemptWithJunk(int32_t i, TurnHandles& handles) {
    TreeNode& n = tree_.Node(i);
    if (!GoesWithJunk(i)) return NodeState::Kept;
    std::vector<FileTurn> files;
    RunOutcome r = RemoveJunk(i, handles, files);
    const bool file_failed = !files.empty() && !files.back().removed;
    if (!files.empty()) {
      platform::MutexLock g(lock_);
      files_[i] = std::move(files);
    }
    if (file_failed) {
      Fail(i, Failure(FailureKind::FileLeft));
      return NodeState::Failed;
    }
    if (r.Succeeded()) {
      handles.DropOwn(i);
      r = RemoveNode(i, handles);
      if (r.Succeeded()) return NodeState::Removed;
    }
    n.error.store(r.error);
    n.outcome.store(r.kind);
    return NodeState::Failed;
  }

  // Removes the junk files of node `i`, each with its outcome in `files`;
  // stops at the first that fails. Returns how the directory could be had.
  RunOutcome RemoveJunk(int32_t i, TurnHandles& handles, std::vector<FileTurn>& files) {
    OpenFailure error;
    const HandlePtr dir = handles.Own(i, error);
    if (!dir) {
      if (error.changed) return {Outcome::Changed};
      // Gone with its files: its removal finds it gone.
      if (platform::IsNotFoundError(error.os)) return {Outcome::GoneAlready};
      return error.os ? RunOutcome{Outcome::Refused, error.os} : RunOutcome{Outcome::StillThere};
    }
    for (const JunkFile& f : tree_.Junk(i)) {
      const RunOutcome r = FromRemoval(dir->RemoveFileChild(f.name, f.id, clear_special_));
      files.push_back({f.name, r.Succeeded(), Failure::Of(r)});
      if (!r.Succeeded()) break;
    }
    return {};
  }

  // Whether the rules keep node `i` whatever it holds; what the listing did
  // not open is opened now when its file system matters.
  // A protection that only an open now shows is recorded for the report
  // (the node's reason, read once every turn has ended).
  bool KeptByRules(int32_t i, TurnHandles& handles) {
    KeepReason found = KeepReason::None;
    const bool kept = rules_.Keeps(
        tree_, i,
        [&](platform::FileId& id) {
          OpenFailure error;
          HandlePtr h = handles.Own(i, error);
          return h && h->Id(id);
        },
        &found);
    if (found != KeepReason::None) tree_.Node(i).reason = found;
    return kept;
  }

  RunOutcome RemoveNode(int32_t i, TurnHandles& handles) {
    const TreeNode& n = tree_.Node(i);
    OpenFailure error;
    // The main directory goes through the parent held since before the
    // listing, never by its path again.
    if (i == 0) return FromRemoval(main_.Remove(clear_special_));
    HandlePtr parent = handles.Parent(i, error);
    if (!parent) {
      if (error.changed) return {Outcome::Changed};
      if (platform::IsNotFoundError(error.os)) return {Outcome::GoneAlready};
      return error.os ? RunOutcome{Outcome::Refused, error.os} : RunOutcome{Outcome::StillThere};
    }
    platform::RemoveResult r = parent->RemoveChild(tree_.Name(i), n.kind, n.file, clear_special_);
    // The entry shows the identity an open gives, which for one known from
    // the listing only may differ from the listed one (a mount point,
    // overlayfs). Such an entry is removed only when the parent's listing,
    // read again, ties its name to the listed entry alone, and then only as
    // the object its name leads to now: the removal checks that identity.
    if (r.status == platform::RemoveStatus::Changed && ListedChildStands(tree_, *parent, i)) {
      EntryKind kind = EntryKind::Other;
      platform::FileId now;
      const OsError e = parent->LookAtChild(tree_.Name(i), kind, now);
      if (e == 0 && kind == n.kind && now.file != 0 && now.file != n.file)
        r = parent->RemoveChild(tree_.Name(i), n.kind, now.file, clear_special_);
    }
    return FromRemoval(r);
  }

  // The entered real directory with identity `id`, or -1. The index is made
  // once, on the first link that asks.
  int32_t EnteredWithIdentity(const platform::FileId& id) {
    std::call_once(entered_index_once_, [&] { entered_index_ = IdentityIndex(tree_, false); });
    return entered_index_.Find(id).node;
  }

  // What a real run would do, without changing anything: the listing and
  // the preview's own removals decide; what the listing did not read is
  // read from the disk. A directory listed although the listing could not
  // read all of it (or a directory below it that is listed so) is marked
  // uncertain: the run reads it again at its turn, and the OS decides.
  NodeState Preview(int32_t i, TurnHandles& handles) {
    if (KeptByRules(i, handles)) return NodeState::Kept;
    if (tree_.Node(i).flags & kHoldsJunk) {
      if (!GoesWithJunk(i)) return NodeState::Kept;
      std::vector<FileTurn> files;
      for (const JunkFile& f : tree_.Junk(i)) files.push_back({f.name, true, {}});
      {
        platform::MutexLock g(lock_);
        files_[i] = std::move(files);
      }
      if (AnyChildUncertain(i)) MarkUncertain(i);
      return MountRoot(i, handles) ? NodeState::Failed : NodeState::Removed;
    }
    // The root of a mounted file system is attempted, and the OS refuses it.
    const NodeState s = PreviewContent(i, handles);
    return s == NodeState::Removed && MountRoot(i, handles) ? NodeState::Failed : s;
  }

  bool MountRoot(int32_t i, TurnHandles& handles) {
    const TreeNode& n = tree_.Node(i);
    if (n.kind != EntryKind::Dir) return false;
    if (n.flags & kOpened) return (n.flags & kMountRoot) != 0;
    OpenFailure error;
    HandlePtr h = handles.Own(i, error);
    return h && h->IsMountRoot();
  }

  NodeState PreviewContent(int32_t i, TurnHandles& handles) {
    const TreeNode& n = tree_.Node(i);
    if (n.flags & kEntered) {
      if (n.removed.load() != n.entries) return NodeState::Kept;
      if ((n.flags & kReadFailed) || AnyChildUncertain(i)) MarkUncertain(i);
      return NodeState::Removed;
    }
    if (n.kind == EntryKind::DirLink) {
      // A link to a directory that was entered elsewhere in the tree shows
      // what the preview has removed there so far.
      OpenFailure error;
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
    platform::MutexLock g(lock_);
    uncertain_.insert(i);
    any_uncertain_.store(true);
  }
  bool IsUncertain(int32_t i) {
    if (!any_uncertain_.load()) return false;
    platform::MutexLock g(lock_);
    return uncertain_.count(i) > 0;
  }
  bool AnyChildUncertain(int32_t i) {
    if (!any_uncertain_.load()) return false;
    platform::MutexLock g(lock_);
    const ListedTree& tree = tree_;
    return std::any_of(tree.ChildrenBegin(i), tree.ChildrenEnd(i),
                       [&](int32_t c) REQUIRES(lock_) { return uncertain_.count(c) > 0; });
  }

  ListedTree& tree_;
  const MainDir& main_;
  const RunSettings& settings_;
  const std::string main_dir_;
  const bool clear_special_;
  const bool pieces_;  // attempts show their first piece while they run
  const Rules& rules_;
  std::optional<CachedHandles> in_order_;  // the handles of the turns taken one after the other
  HandleBudget& budget_;                   // the tree's, for the frames' and the in-order turns' handles
  // What the listing kept open, for the turns taken one after the other.
  std::vector<ListingHandles::Held> held_;
  std::vector<bool> reads_below_;  // preview: see MarkDiskReaders
  PerThread<FrameCursor> cursors_;
  platform::Mutex lock_;
  std::map<int32_t, Failure> failures_ GUARDED_BY(lock_);             // those the outcome does not tell
  std::map<int32_t, std::vector<FileTurn>> files_ GUARDED_BY(lock_);  // the junk files' turns
  std::unordered_set<int32_t> uncertain_ GUARDED_BY(lock_);           // preview: listed, but the OS decides
  std::atomic<bool> any_uncertain_{false};
  std::once_flag entered_index_once_;
  IdentityIndex entered_index_;
};

}  // namespace

std::unique_ptr<TurnTaker> MakeDirectoryTurns(ListedTree& tree, const MainDir& main,
                                              const RunSettings& settings, const Rules& rules, bool pieces,
                                              HandleBudget& budget, std::vector<ListingHandles::Held> held) {
  return std::make_unique<DirectoryTurns>(tree, main, settings, rules, pieces, budget, std::move(held));
}
