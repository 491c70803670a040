#include "app/removal_phase.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <unordered_map>

#include "app/app_params.h"
#include "app/tree_listing.h"
#include "fileutils/dir_enum.h"
#include "fileutils/text_utils.h"

namespace {

using platform::DirHandle;
using platform::EntryKind;
using platform::OsError;
using platform::RemoveStatus;

// The parent of the main directory and the main directory's name in it.
bool SplitParent(const std::string& path, std::string& parent, std::string& name) {
  std::string p = path;
  while (p.size() > 1 && p.back() == platform::kPathSep) p.pop_back();
  const size_t at = p.find_last_of(platform::kPathSep);
  if (at == std::string::npos || at + 1 >= p.size()) return false;
  name = p.substr(at + 1);
  parent = p.substr(0, at + 1);
  // Nothing above a drive root or the long-path prefix.
  return parent.size() > platform::kLongPathPrefix.size() && name != "." && name != "..";
}

// The directories the phase holds open: a directory opened for its
// children's removals stays open until its own turn, so that each removal
// names one entry of an open, verified parent.
class HandleCache {
 public:
  HandleCache(const ListedTree& tree, const std::string& main_dir, int32_t budget)
      : tree_(tree), main_dir_(main_dir), budget_(budget) {}

  std::shared_ptr<DirHandle> Get(int32_t i, OsError& error) {
    std::vector<int32_t> chain;
    std::shared_ptr<DirHandle> h;
    {
      std::lock_guard<std::mutex> g(lock_);
      for (int32_t a = i; a >= 0; a = tree_.Node(a).parent) {
        auto it = open_.find(a);
        if (it != open_.end()) {
          h = it->second;
          break;
        }
        chain.push_back(a);
      }
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const int32_t a = *it;
      DirHandle next = h ? h->OpenChild(tree_.Name(a), tree_.Node(a).kind == EntryKind::DirLink, error)
                         : DirHandle::OpenPath(main_dir_, error);
      if (!next.IsOpen()) return nullptr;
      if (!IsListedDir(tree_, a, next)) {
        error = kChangedError;
        return nullptr;
      }
      h = std::make_shared<DirHandle>(std::move(next));
      std::lock_guard<std::mutex> g(lock_);
      if (static_cast<int32_t>(open_.size()) < budget_) h = open_.emplace(a, h).first->second;
    }
    error = 0;
    return h;
  }

  void Release(int32_t i) {
    std::lock_guard<std::mutex> g(lock_);
    open_.erase(i);
  }

 private:
  const ListedTree& tree_;
  const std::string& main_dir_;
  const int32_t budget_;
  std::mutex lock_;
  std::unordered_map<int32_t, std::shared_ptr<DirHandle>> open_;
};

class Phase {
 public:
  Phase(ListedTree& tree, const RunSettings& settings, const std::vector<int32_t>& order)
      : tree_(tree),
        settings_(settings),
        order_(order),
        main_dir_(AddLongPathPrefix(settings.Directory)),
        handles_(tree, main_dir_, std::max<int32_t>(platform::OpenHandleBudget() / 2, 16)),
        clear_special_(settings.RemoveSpecialDirs && platform::kHasSpecialAttributes),
        watched_(platform::Out().IsInteractive()) {
    window_ = std::clamp<int32_t>(platform::OpenHandleBudget() / 4, 16, 16384);
  }

  void Run(RunCounts& counts) {
    if (settings_.Jobs <= 1 || order_.size() < 2) {
      for (int32_t pos = 0; pos < static_cast<int32_t>(order_.size()); ++pos) {
        const int32_t node = order_[pos];
        if (watched_ && !settings_.DryRun) {
          // A person watching sees the attempt's first piece while it runs.
          Turn(node, [&] {
            Write(AttemptPiece(node));
            platform::Out().FlushIfInteractive();
          });
          Report(node, counts, true);
        } else {
          Turn(node, nullptr);
          Report(node, counts, false);
        }
      }
      return;
    }
    RunParallel(counts);
  }

 private:
  std::string AttemptPiece(int32_t node) const { return "Removing directory: " + QuoteStr(tree_.Path(node)); }

  // Writes the line of a turn that has ended; `piece_written` when its first
  // piece is out already.
  void Report(int32_t node, RunCounts& counts, bool piece_written) {
    const NodeState s = tree_.Node(node).state.load(std::memory_order_acquire);
    if (s != NodeState::Removed && s != NodeState::Failed) return;
    ++counts.Empty;
    if (settings_.DryRun) {
      WriteLine("Would remove directory: " + QuoteStr(tree_.Path(node)));
      return;
    }
    // Counted before written, so that the summary stays true if a write fails.
    ++(s == NodeState::Removed ? counts.Removed : counts.Errors);
    if (!piece_written) Write(AttemptPiece(node));
    if (s == NodeState::Removed) {
      WriteLine(" ... OK");
      return;
    }
    WriteLine(" ... FAILED");
    std::string msg = FailureText(tree_.Node(node).error.load());
    {
      std::lock_guard<std::mutex> g(lock_);
      auto it = messages_.find(node);
      if (it != messages_.end()) msg = it->second;
    }
    if (!msg.empty()) WriteLine(msg);
  }

  // ---- One turn ----------------------------------------------------------------

  // Whether the listing saw everything in the node and the run has removed
  // all of it: then the removal call itself is the test.
  bool EmptiedByRun(const TreeNode& n) const {
    return (n.flags & kEntered) && !(n.flags & kReadFailed) && n.removed.load() == n.entries;
  }

  enum class DiskLook { Empty, HasEntries, Missing, Unreachable, Refused, Changed, ReadFailed };

  // Reads node `i` from the disk now: through its link for a link.
  DiskLook LookAtDisk(int32_t i) {
    OsError error = 0;
    std::shared_ptr<DirHandle> h = handles_.Get(i, error);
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

  // The turn of node `i`: judge it, attempt it if it is empty, record the
  // outcome. `before_attempt` runs right before the removal call.
  template <typename F>
  void Turn(int32_t i, F&& before_attempt) {
    TreeNode& n = tree_.Node(i);
    NodeState outcome = NodeState::Kept;
    try {
      outcome = platform::Interrupted() ? NodeState::Skipped
                                        : (settings_.DryRun ? Preview(i) : Attempt(i, before_attempt));
    } catch (const std::exception& e) {
      Fail(i, e.what());
      outcome = NodeState::Failed;
    } catch (...) {
      Fail(i, "Unknown error");
      outcome = NodeState::Failed;
    }
    handles_.Release(i);
    if (outcome == NodeState::Removed && n.parent >= 0) tree_.Node(n.parent).removed.fetch_add(1);
    n.state.store(outcome, std::memory_order_release);
  }

  void Fail(int32_t i, const std::string& msg) {
    std::lock_guard<std::mutex> g(lock_);
    messages_[i] = msg;
  }

  template <typename F>
  NodeState Attempt(int32_t i, F&& before_attempt) {
    TreeNode& n = tree_.Node(i);
    const bool link = n.kind == EntryKind::DirLink;
    const bool shortcut = !link && EmptiedByRun(n);
    if (!shortcut) {
      // Judged from the disk at its turn. A real directory that cannot be
      // read is left to the OS, which refuses one that is not empty; a link
      // is removed whatever its target holds, so one whose target cannot be
      // read completely keeps the way to that content.
      const DiskLook look = LookAtDisk(i);
      if (look == DiskLook::HasEntries) return NodeState::Kept;
      if (link && look != DiskLook::Empty && look != DiskLook::Missing && look != DiskLook::Unreachable)
        return NodeState::Kept;
    }
    handles_.Release(i);
    n.state.store(NodeState::Attempting, std::memory_order_release);
    NotifyAttempting();
    if constexpr (!std::is_same_v<std::decay_t<F>, std::nullptr_t>) before_attempt();
    const platform::RemoveResult r = RemoveNode(i);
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
    if (shortcut && !watched_ && LookAtDisk(i) == DiskLook::HasEntries) return NodeState::Kept;
    n.error.store(r.error ? r.error : kStillThereError);
    return NodeState::Failed;
  }

  platform::RemoveResult RemoveNode(int32_t i) {
    const TreeNode& n = tree_.Node(i);
    OsError error = 0;
    if (i == 0) {
      std::string parent, name;
      if (!SplitParent(main_dir_, parent, name)) return {RemoveStatus::Refused, 0};
      DirHandle p = DirHandle::OpenPath(parent, error);
      if (!p.IsOpen()) return {platform::IsNotFoundError(error) ? RemoveStatus::Gone : RemoveStatus::Refused, error};
      const bool link = (platform::GetAttributes(main_dir_) & platform::kAttrReparsePoint) != 0;
      return p.RemoveChild(name, link ? EntryKind::DirLink : EntryKind::Dir, link ? 0 : n.file, clear_special_);
    }
    std::shared_ptr<DirHandle> parent = handles_.Get(n.parent, error);
    if (!parent) {
      if (error == kChangedError) return {RemoveStatus::Changed, 0};
      return {platform::IsNotFoundError(error) ? RemoveStatus::Gone : RemoveStatus::Refused, error};
    }
    return parent->RemoveChild(tree_.Name(i), n.kind, n.file, clear_special_);
  }

  // What a real run would do, without changing anything: the listing and
  // the preview's own removals decide; what the listing did not read is
  // read from the disk.
  NodeState Preview(int32_t i) {
    TreeNode& n = tree_.Node(i);
    if (n.flags & kEntered) {
      if (n.flags & kReadFailed) return NodeState::Kept;
      return n.removed.load() == n.entries ? NodeState::Removed : NodeState::Kept;
    }
    if (n.kind == EntryKind::DirLink) {
      // A link to a directory that was entered elsewhere in the tree.
      OsError error = 0;
      std::shared_ptr<DirHandle> h = handles_.Get(i, error);
      platform::FileId id;
      if (h && h->Id(id)) {
        for (int32_t k = 0; k < tree_.Count(); ++k) {
          const TreeNode& t = tree_.Node(k);
          if (t.kind == EntryKind::Dir && (t.flags & kEntered) && t.file == id.file &&
              tree_.Volume(t.volume) == id.volume)
            return !(t.flags & kReadFailed) && t.removed.load() == t.entries ? NodeState::Removed : NodeState::Kept;
        }
      }
    }
    const DiskLook look = LookAtDisk(i);
    return look == DiskLook::Empty || look == DiskLook::Missing ? NodeState::Removed : NodeState::Kept;
  }

  // ---- Parallel turns, one writer ----------------------------------------

  void NotifyAttempting() {
    if (parallel_ && watched_) {
      std::lock_guard<std::mutex> g(lock_);
      written_.notify_all();
    }
  }

  // Whether position `pos` may be taken now: near the writer, and never past
  // a directory whose content depends on more than its own subtree, which
  // waits until everything before it is done.
  bool Eligible(int32_t pos) const {
    if (pos >= writer_ + window_) return false;
    if (pos < next_apart_) return true;
    return pos == next_apart_ && pos == writer_;
  }

  bool IsApart(int32_t node) const {
    const TreeNode& n = tree_.Node(node);
    return (n.flags & kApart) || (n.kind == EntryKind::DirLink && !(n.flags & kEntered));
  }

  // Moves the limits on and queues what became eligible; holds lock_.
  void Advance() {
    while (next_apart_ < count_ && (next_apart_ < writer_ || !IsApart(order_[next_apart_]))) ++next_apart_;
    const int32_t limit = std::min<int32_t>({count_, writer_ + window_, next_apart_ + 1});
    for (; scanned_ < limit; ++scanned_) {
      const int32_t node = order_[scanned_];
      if (tree_.Node(node).pending.load() == 0 && Eligible(scanned_)) {
        ready_.push(scanned_);
        queued_[scanned_] = 1;
      } else if (tree_.Node(node).pending.load() == 0) {
        break;  // an apart node: taken once the writer reaches it
      }
    }
    // An apart node whose turn has come.
    if (next_apart_ < count_ && next_apart_ == writer_ && !queued_[writer_] &&
        tree_.Node(order_[writer_]).pending.load() == 0) {
      ready_.push(writer_);
      queued_[writer_] = 1;
    }
  }

  void Worker() {
    for (;;) {
      int32_t pos;
      {
        std::unique_lock<std::mutex> g(lock_);
        work_.wait(g, [&] { return !ready_.empty() || stop_; });
        if (stop_) return;
        pos = ready_.top();
        ready_.pop();
      }
      const int32_t node = order_[pos];
      try {
        Turn(node, nullptr);
      } catch (...) {
        std::lock_guard<std::mutex> g(lock_);
        if (!error_) error_ = std::current_exception();
        stop_ = true;
        work_.notify_all();
        written_.notify_all();
        return;
      }
      std::lock_guard<std::mutex> g(lock_);
      const int32_t parent = tree_.Node(node).parent;
      if (parent >= 0 && tree_.Node(parent).pending.fetch_sub(1) == 1) {
        const int32_t ppos = position_.count(parent) ? position_[parent] : -1;
        if (ppos >= 0 && ppos < scanned_ && !queued_[ppos] && Eligible(ppos)) {
          ready_.push(ppos);
          queued_[ppos] = 1;
          work_.notify_one();
        }
      }
      if (pos == writer_) written_.notify_all();
    }
  }

  void RunParallel(RunCounts& counts) {
    parallel_ = true;
    count_ = static_cast<int32_t>(order_.size());
    queued_.assign(count_, 0);
    for (int32_t p = 0; p < count_; ++p) position_[order_[p]] = p;
    {
      std::lock_guard<std::mutex> g(lock_);
      Advance();
    }
    std::vector<std::thread> workers;
    for (int32_t k = 0; k < settings_.Jobs; ++k) workers.emplace_back([this] { Worker(); });
    auto stop = [&] {
      {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
      }
      work_.notify_all();
      for (auto& w : workers) w.join();
    };
    try {
      for (int32_t pos = 0; pos < count_; ++pos) {
        const TreeNode& n = tree_.Node(order_[pos]);
        bool piece = false;
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
          if (error_) std::rethrow_exception(error_);
          const NodeState s = n.state.load(std::memory_order_acquire);
          if (s != NodeState::Waiting && s != NodeState::Attempting) break;
          if (s == NodeState::Attempting && watched_ && !piece && !settings_.DryRun) {
            g.unlock();
            Write(AttemptPiece(order_[pos]));
            platform::Out().FlushIfInteractive();
            piece = true;
            g.lock();
            continue;
          }
          written_.wait(g);
        }
        writer_ = pos + 1;
        Advance();
        work_.notify_all();
        g.unlock();
        Report(order_[pos], counts, piece);
      }
    } catch (...) {
      stop();
      throw;
    }
    stop();
  }

  ListedTree& tree_;
  const RunSettings& settings_;
  const std::vector<int32_t>& order_;
  const std::string main_dir_;
  HandleCache handles_;
  const bool clear_special_;
  const bool watched_;
  int32_t window_ = 16;

  std::mutex lock_;
  std::condition_variable work_, written_;
  std::map<int32_t, std::string> messages_;
  bool parallel_ = false;
  int32_t count_ = 0, writer_ = 0, scanned_ = 0, next_apart_ = 0;
  std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>> ready_;
  std::vector<uint8_t> queued_;
  std::unordered_map<int32_t, int32_t> position_;
  bool stop_ = false;
  std::exception_ptr error_;
};

}  // namespace

std::string FailureText(OsError e) {
  if (e == kChangedError) return "The directory changed during the run and was left in place.";
  if (e == kStillThereError) return "The directory is still there after its removal.";
  return e > 0 ? platform::OsErrorMessage(e) : std::string();
}

void RunRemovalPhase(ListedTree& tree, const RunSettings& settings, const std::vector<int32_t>& order,
                     RunCounts& counts) {
  Phase phase(tree, settings, order);
  phase.Run(counts);
}
