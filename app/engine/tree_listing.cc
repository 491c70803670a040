// Threads. The listing's workers each process a node of their own: the
// worker that processes a node writes its flags, file, volume and entries,
// adds its children (AddChildren) and marks them kTooYoung before it hands
// their tasks on, so a child's worker writes only what its parent's has
// finished with. Links are entered round by round on the caller's thread,
// between runs of the workers (which the WorkStack joins).
// - links_lock_ guards *links_, entered_lock_ entered_, excluded_lock_
//   excluded_, failures_lock_ failures_. rules_, main_names_ and the
//   settings are written before the workers start and only read by them.
// - A task takes its handles with it when it is handed to another worker;
//   its taker works through copies of its own (CopyHere), verified, and the
//   worker that made the task keeps the originals (Detach) and lets each go
//   on its own thread once the taker is done with it (LentHandles::LetGo). So every
//   handle a worker uses is in its own table, and the last copy of each is
//   let go by the thread that opened it.
#include "app/engine/tree_listing.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "app/engine/across_trees.h"
#include "app/engine/handle_budget.h"
#include "app/engine/handle_chain.h"
#include "app/engine/identity_index.h"
#include "app/engine/per_thread.h"
#include "app/engine/work_stack.h"
#include "app/rules/rules.h"

namespace {

using platform::DirEntryInfo;
using platform::DirHandle;
using platform::EntryKind;
using platform::FileId;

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

// What the rules may ask of the disk about one entry of an open directory.
class EntryAnswers final : public Rules::EntryQuestions {
 public:
  EntryAnswers(const DirHandle& dir, std::string_view name) : dir_(dir), name_(name) {}
  bool TrustsLink() override { return dir_.TrustsLink(name_); }
  platform::FileTime Modified() override { return dir_.ChildModified(name_); }
  bool PlainFile() override { return dir_.PlainFileId(name_, file); }
  FileId file;  // a plain file's identity, once PlainFile said so

 private:
  const DirHandle& dir_;
  std::string_view name_;
};

// The handles a worker lent with its tasks, each once, and when they are
// looked at again to let go of those whose takers are done: as the list
// doubles, so that looking costs little beside the tasks.
struct LentHandles {
  std::vector<std::shared_ptr<DirHandle>> handles;
  size_t look_at = 16;

  void Lend(const std::shared_ptr<DirHandle>& h) {
    // Siblings handed on together share their parent's handle.
    if (handles.empty() || handles.back() != h) handles.push_back(h);
  }
  // Lets go of those whose takers are done, here, on the thread whose table
  // holds them.
  void LetGo() {
    if (handles.size() < look_at) return;
    std::erase_if(handles, [](const std::shared_ptr<DirHandle>& h) { return h.use_count() == 1; });
    look_at = std::max<size_t>(16, 2 * handles.size());
  }
};

struct ListTask {
  int32_t node = 0;
  int32_t level = 0;                  // 0: the main directory
  std::shared_ptr<DirHandle> parent;  // open parent; the task opens its node from it
  std::shared_ptr<DirHandle> self;    // or the node itself, already open
  AncestorFilter ancestors;           // the identities recorded above the node
  LentHandles* lender = nullptr;      // the handles lent by the worker that made the task
  // Handed to another worker, on the thread that made the task: the handles
  // go with it, and that thread keeps a copy of each until the taker is done.
  void Detach() {
    if (!lender) {
      parent.reset();
      self.reset();
      return;
    }
    if (parent) lender->Lend(parent);
    if (self) lender->Lend(self);
  }
};

// The directories a worker of the listing holds on its way: the one it read
// last, from which the tasks left waiting are reached. One only: with more,
// the workers' tables run out first under a small limit of handles.
constexpr size_t kListingWay = 1;
// The way down to the links of a round, from the main directory: where
// held handles stay with their directories, it is held from one link to the
// next (the links in the order of their paths share most of it).
constexpr size_t kLinkWay = platform::kHeldHandlesFollowMoves ? 9 : 0;

struct FoundDir {
  std::string name;
  EntryKind kind;
  uint64_t file;
};

// One listed entry of a directory's read, its name in the read's buffer.
struct ListedEntry {
  size_t at, length;
  EntryKind kind;
  KeepReason kept;  // kept whole by its name
  uint16_t flags;   // the flags of the rules that keep it
  uint64_t file;
};

// What a directory's read found.
struct EntryScan {
  explicit EntryScan(const Rules::ContentScan& scan) : content(scan) {}
  // Names end to end in one buffer, so a directory costs few allocations.
  std::string names;
  std::vector<ListedEntry> seen;
  int32_t entries = 0;
  bool holds_excluded = false;
  Rules::ContentScan content;
  std::vector<JunkFile> junk;
};

class Lister {
 public:
  Lister(ListedTree& tree, const RunSettings& settings, const Rules& rules, const std::string& main_dir,
         HandleBudget& budget, ListingHandles* keep)
      : tree_(tree),
        settings_(settings),
        main_dir_(main_dir),
        rules_(rules),
        budget_(budget),
        keep_(settings.Plan.OneThread() ? keep : nullptr) {}

  // The identities a link may no longer lead to: every directory entered.
  void CollectEntered() EXCLUDES(entered_lock_) {
    platform::MutexLock g(entered_lock_);
    entered_before_ = IdentityIndex(tree_, false);
    check_entered_ = true;
  }

  void Run(ListTask root, std::vector<int32_t>* links) {
    links_ = links;
    WorkStack<ListTask> stack;
    stack.Push(std::move(root));
    stack.Run(
        settings_.Plan.WorkersNow(), [&](ListTask& t, std::vector<ListTask>& more) { Process(t, more); },
        settings_.Plan.Growth);
    // Every task is done: what was lent goes back to the budget. A worker's
    // table ended with it, so nothing is left to close.
    lent_.ForEach([](LentHandles& lent) { lent = {}; });
  }

  std::vector<ListingFailure> TakeFailures() EXCLUDES(failures_lock_) {
    platform::MutexLock g(failures_lock_);
    return std::move(failures_);
  }

  // Marks the identity entered; false when it was entered before.
  bool Enter(const FileId& id) EXCLUDES(entered_lock_) {
    platform::MutexLock g(entered_lock_);
    return entered_before_.Find(id).node < 0 && entered_.insert({id.volume, id.file}).second;
  }
  // Takes back an Enter that turned out to be of another identity.
  void Unenter(const FileId& id) EXCLUDES(entered_lock_) {
    platform::MutexLock g(entered_lock_);
    entered_.erase({id.volume, id.file});
  }

  // The names on the main directory's own path, which the masks do not
  // judge.
  void SetMainNames(const DirHandle& main) { main_names_known_ = main.PathNames(main_names_); }

  // Whether the target's own path keeps it: it lies outside the main
  // directory in one of the system's own directories (SystemDirectory), or
  // a name on it below the main directory (the names on the main
  // directory's own path aside) is excluded (None) or kept whole (that
  // reason). A target inside the main directory is one of the tree's own
  // directories, also where the user named a directory that lies in a
  // system directory (a tree below /dev/shm).
  std::optional<KeepReason> NamesGuardTarget(const DirHandle& target) const {
    if (!rules_.GuardsTargets()) return std::nullopt;
    std::vector<std::string> names;
    if (!target.PathNames(names)) return std::nullopt;
    const bool inside_main = main_names_known_ && names.size() >= main_names_.size() &&
                             std::equal(main_names_.begin(), main_names_.end(), names.begin());
    if (!inside_main && rules_.InSystemDirectory(names)) return KeepReason::SystemDirectory;
    const size_t from = inside_main ? main_names_.size() : 0;
    for (size_t k = from; k < names.size(); ++k) {
      if (rules_.Excludes(names[k])) return KeepReason::None;
      if (const KeepReason r = rules_.KeepsWholeByName(names[k]); r != KeepReason::None) return r;
    }
    return std::nullopt;
  }

  // Whether any directory was kept whole by identity so far.
  bool AnyKeptIdentity() EXCLUDES(excluded_lock_) {
    platform::MutexLock g(excluded_lock_);
    return !excluded_.empty();
  }

  // Whether the directory `target` (identity `id`) is one the listing
  // excluded or kept whole, or lies below one: the identities below such a
  // directory are never listed, so the target's ancestors are asked; when
  // they cannot be read whole, the answer is yes.
  bool ReachesKeptIdentity(const DirHandle& target, const FileId& id) EXCLUDES(excluded_lock_) {
    platform::MutexLock g(excluded_lock_);
    if (excluded_.empty()) return false;
    if (excluded_.count({id.volume, id.file})) return true;
    std::vector<FileId> up;
    if (!target.AncestorIds(up)) return true;
    for (const FileId& a : up)
      if (excluded_.count({a.volume, a.file})) return true;
    return false;
  }

  // Whether `id` lies on another file system than the main directory, and
  // the run is to stay on that one.
  bool Foreign(const FileId& id) const {
    return rules_.Foreign(id.volume, tree_.Volume(tree_.Node(0).volume));
  }

 private:
  // Records a directory kept whole (or excluded), so that no link leads into it.
  void KeepIdentity(const FileId& id) EXCLUDES(excluded_lock_) {
    platform::MutexLock g(excluded_lock_);
    excluded_.insert({id.volume, id.file});
  }

  // This worker's way through the tree.
  HandleWalker& Walker() {
    HandleWalker& w = walkers_.Get();
    if (!w.Bound()) w.Bind(tree_, main_dir_, kListingWay);
    return w;
  }

  // Node `i`, whose parent is not open for it: from the parent as this
  // worker's way reaches it (the tasks left waiting come back near the
  // directories it read last), verified.
  HandlePtr OpenOnWay(int32_t i, OpenFailure& error) {
    const int32_t up = tree_.Node(i).parent;
    if (up < 0) return Walker().Reach(i, error);
    const HandlePtr parent = Walker().Reach(up, error);
    return parent ? OpenBelow(tree_, *parent, i, error) : nullptr;
  }

  void Failed(int32_t node, platform::OsError error) EXCLUDES(failures_lock_) {
    platform::MutexLock g(failures_lock_);
    failures_.push_back({node, error});
  }

  bool IsAncestorIdentity(int32_t node, const FileId& id) const {
    for (int32_t a = tree_.Node(node).parent; a >= 0; a = tree_.Node(a).parent) {
      const TreeNode& n = tree_.Node(a);
      if (n.file == id.file && tree_.Volume(n.volume) == id.volume) return true;
    }
    return false;
  }

  // A handle of this worker's own for `h`, the open directory of node
  // `i`: `h` itself when it is in this worker's table, else a copy of it,
  // checked against the listing; none when no copy can be had.
  std::shared_ptr<DirHandle> Here(const std::shared_ptr<DirHandle>& h, int32_t i) const {
    if (!h || h->UsableHere()) return h;
    OpenFailure error;
    DirHandle copy = CopyListed(tree_, *h, i, error);
    return copy.IsOpen() ? std::make_shared<DirHandle>(std::move(copy)) : nullptr;
  }

  // One directory as Process takes it, from its open to its tasks.
  struct Visit {
    Visit(ListTask& task, std::vector<ListTask>& tasks, TreeNode& n) : t(task), more(tasks), node(n) {}
    ListTask& t;
    std::vector<ListTask>& more;
    TreeNode& node;
    std::shared_ptr<DirHandle> handle;
    FileId id;
    bool from_listing = false;
    uint16_t flags_before = 0;
    KeepReason reason_before = KeepReason::None;
    bool entered_here = false;
    std::shared_ptr<DirHandle> listed_parent;
  };

  void Process(ListTask& t, std::vector<ListTask>& more) {
    LentHandles& lent = lent_.Get();
    lent.LetGo();
    if (platform::Interrupted()) return;
    Visit v{t, more, tree_.Node(t.node)};
    bool opened_here = false;
    v.handle = OpenNode(t, opened_here);
    if (!v.handle) return;
    platform::OsError id_error = 0;
    // A directory opened here from its parent within the parent's mount, on
    // a file system whose listing gives the inode, is what the parent's
    // listing showed unless it was renamed in between: the read below tells
    // by the directory's own entry. Until then its identity is the listed
    // one, and a decision that leaves it unread asks the handle first.
    v.from_listing = opened_here && v.node.kind == EntryKind::Dir && !(v.node.flags & kOpened) &&
                     v.handle->OpenedWithinParentMount();
    if (v.from_listing) v.id = {tree_.Volume(v.node.volume), v.node.file};
    const bool known = v.from_listing || v.handle->Id(v.id, id_error);
    v.flags_before = v.node.flags;
    v.reason_before = v.node.reason;
    v.listed_parent = v.from_listing ? t.parent : nullptr;
    if (!Admit(v, known, id_error)) return;

    EntryScan scan(rules_.Scan());
    const platform::OsError read_error = Read(v, scan);
    if (v.from_listing && v.handle->ListedSelf() != v.id.file) return AgainByHandle(v);
    v.listed_parent.reset();  // the budget of held handles counts it

    // A directory whose content shows a program's own layout (a database's
    // data directory, a bare repository) is kept whole: its subdirectories
    // are not listed.
    const KeepReason kept_whole = scan.content.KeptWhole();
    if (kept_whole != KeepReason::None) {
      v.node.flags |= kKept;
      v.node.reason = kept_whole;
      KeepIdentity(v.id);
      scan.seen.clear();
      scan.junk.clear();
    }
    std::vector<ListedTree::Found> found;
    const int32_t first = AddListed(v, scan, found);
    RecordRead(v, scan, read_error);
    // An empty directory's turn needs no handle of its own.
    if (keep_ && scan.entries > 0 && kept_whole == KeepReason::None) keep_->Add(t.node, v.handle);
    HandOn(v, scan, found, first, lent);
  }

  // The open directory of the task's node: the one it came with (a copy of
  // this worker's own), or opened from its parent or on this worker's way;
  // none when it cannot be opened. `opened_here`: opened from the parent.
  std::shared_ptr<DirHandle> OpenNode(ListTask& t, bool& opened_here) {
    const TreeNode& node = tree_.Node(t.node);
    // A task made by another worker comes with that worker's handles: this
    // one works through its own copies; where none can be had, it opens its
    // way again, verified.
    std::shared_ptr<DirHandle> handle = Here(t.self, t.node);
    t.parent = Here(t.parent, node.parent);
    opened_here = !handle && t.parent;
    if (handle) return handle;
    OpenFailure error;
    handle = t.parent ? std::make_shared<DirHandle>(t.parent->OpenChild(
                            tree_.Name(t.node), node.kind == EntryKind::DirLink, error.os))
                      : OpenOnWay(t.node, error);
    if (handle && handle->IsOpen()) return handle;
    // Not read: judged from the disk at its turn. When the main directory
    // or a limit of handles kept it closed, the listing is short of what
    // the tree holds, and says so.
    if (error.os && (t.node == 0 || platform::IsHandleLimitError(error.os))) Failed(t.node, error.os);
    return nullptr;
  }

  // Where the listed identity is not what was opened: the directory is
  // taken again from its open handle the way any other is.
  void AgainByHandle(Visit& v) {
    v.node.flags = v.flags_before;
    v.node.reason = v.reason_before;
    if (v.entered_here) Unenter(v.id);
    v.t.self = v.handle;
    v.t.parent = v.listed_parent;
    Process(v.t, v.more);
  }

  // Whether the identity taken from the parent's listing is the open one's.
  static bool Confirmed(const Visit& v) {
    FileId opened;
    return !v.from_listing || (v.handle->Id(opened) && opened == v.id);
  }

  // Whether the open directory is to be read: it is what the listing
  // showed (or a mount point in its place), identified, not met before and
  // not kept whole by its identity.
  bool Admit(Visit& v, bool known, platform::OsError id_error) {
    // An open that shows another identity than the parent's listing: a
    // mount point (or overlayfs, whose two identities differ as well), taken
    // only when the parent's listing ties the name to the listed entry
    // alone. A name that may reach another entry (under Wine, two names
    // shown alike) is not read, and its turn finds it changed.
    const bool other = known && v.node.kind == EntryKind::Dir && !(v.node.flags & kOpened) &&
                       (v.node.file != v.id.file || tree_.Volume(v.node.volume) != v.id.volume);
    if (other && v.t.parent && !ListedChildStands(tree_, *v.t.parent, v.t.node)) return false;
    v.t.parent.reset();
    Walker().Hold(v.t.node, v.handle);
    if (!known) {
      // A directory that cannot be identified is not read: its listing
      // failed, and says so.
      Failed(v.t.node, id_error);
      return false;
    }
    if (v.node.kind == EntryKind::Dir && !EnterDirectory(v, other)) return false;
    // The system's own directories and the user's own folders, by identity
    // (a link: its target's).
    if (const KeepReason by_id = rules_.ByIdentity(v.id.volume, v.id.file); by_id != KeepReason::None) {
      v.node.flags |= kKept;
      v.node.reason = by_id;
      if (KeepsWhole(by_id)) {
        if (Confirmed(v))
          KeepIdentity(v.id);
        else
          AgainByHandle(v);
        return false;
      }
    }
    return true;
  }

  // Records what stands at a real directory's place; false when it is not
  // to be read: on another file system, or met before.
  bool EnterDirectory(Visit& v, bool other) {
    // What stands there is what its turn must find again.
    v.node.file = v.id.file;
    v.node.volume = tree_.VolumeIndex(v.id.volume);
    v.node.flags |= kOpened | (other && v.handle->IsMountRoot() ? kMountRoot : 0);
    if (Foreign(v.id)) {
      v.node.flags |= kForeign;
      return false;
    }
    // A directory met again below itself (a bind mount of an ancestor),
    // or, once links are being entered, one entered before.
    const bool again = v.t.ancestors.MayHold(v.id.volume, v.id.file) && IsAncestorIdentity(v.t.node, v.id);
    if (!again && check_entered_) v.entered_here = Enter(v.id);
    if (!again && (!check_entered_ || v.entered_here)) return true;
    if (Confirmed(v))
      v.node.flags |= kApart;
    else
      AgainByHandle(v);
    return false;
  }

  // Reads the open directory into `scan`.
  platform::OsError Read(const Visit& v, EntryScan& scan) {
    // A link's target is never cleaned of junk: only a real directory's own.
    const bool junk_allowed = v.node.kind == EntryKind::Dir;
    const MinAge min_age = rules_.MinAgeNow();
    const uint64_t volume = tree_.Volume(v.node.volume);
    return v.handle->ReadEntries([&](const DirEntryInfo& e) {
      See(*v.handle, e, volume, min_age, junk_allowed, scan);
      return true;
    });
  }

  // One entry of the directory `dir` (on `volume`) as the rules judge it.
  void See(const DirHandle& dir, const DirEntryInfo& e, uint64_t volume, const MinAge& min_age,
           bool junk_allowed, EntryScan& scan) {
    const AcrossTrees* const across = settings_.Across;
    // What an earlier tree's preview would remove is not there in the run.
    if (across && settings_.DryRun && e.kind != EntryKind::Other && across->WouldBeGone(volume, e.file))
      return;
    ++scan.entries;
    scan.content.See(e.name, e.kind);
    // Another named directory: cleaned by its own run, kept by this one.
    if (across && e.kind == EntryKind::Dir && across->IsNamed(volume, e.file)) {
      scan.holds_excluded = true;
      return;
    }
    EntryAnswers ask(dir, e.name);
    Rules::EntryVerdict v = rules_.Classify(e, min_age, junk_allowed, ask);
    if (v.guard_identity) {
      FileId id;
      if (dir.ChildId(e.name, id)) KeepIdentity(id);
    }
    switch (v.kind) {
      case Rules::EntryVerdict::Kind::Content:
        return;
      case Rules::EntryVerdict::Kind::Junk:
        scan.junk.push_back({std::string(e.name), ask.file});
        return;
      case Rules::EntryVerdict::Kind::Excluded:
        scan.holds_excluded = true;
        return;
      case Rules::EntryVerdict::Kind::Listed:
        break;
    }
    // Its age as the first tree of the run saw it, before any removal.
    if (across && min_age.Any()) {
      const bool young = across->YoungBefore(volume, e.file, (v.flags & kTooYoung) != 0);
      v.flags = static_cast<uint16_t>(young ? v.flags | kTooYoung : v.flags & ~kTooYoung);
    }
    scan.seen.push_back({scan.names.size(), e.name.size(), e.kind, v.kept, v.flags, e.file});
    scan.names += e.name;
  }

  // Adds the listed entries as the node's children, with the flags of the
  // rules that keep them; the first child's node.
  int32_t AddListed(const Visit& v, const EntryScan& scan, std::vector<ListedTree::Found>& found) {
    found.reserve(scan.seen.size());
    for (const ListedEntry& f : scan.seen)
      found.push_back({std::string_view(scan.names).substr(f.at, f.length), f.kind, f.file});
    const int32_t first = tree_.AddChildren(v.t.node, found, v.node.volume);
    const bool mailbox = scan.content.Mailbox();
    for (size_t k = 0; k < scan.seen.size(); ++k) {
      TreeNode& child = tree_.Node(first + static_cast<int32_t>(k));
      const ListedEntry& f = scan.seen[k];
      child.flags |= f.flags;
      if (f.kept != KeepReason::None) {
        child.flags |= kKept;
        child.reason = f.kept;
      } else if (mailbox && f.kind == EntryKind::Dir && MaildirScan::IsMailboxPart(found[k].name)) {
        child.flags |= kKept;
        child.reason = KeepReason::Mailbox;
      }
    }
    return first;
  }

  // The node's own record of its read: entries, junk and flags.
  void RecordRead(Visit& v, EntryScan& scan, platform::OsError read_error) {
    v.node.entries = scan.entries - static_cast<int32_t>(scan.junk.size());
    if (!scan.junk.empty()) {
      // In the order of their names, as the report shows directories.
      std::sort(scan.junk.begin(), scan.junk.end(), [](const JunkFile& a, const JunkFile& b) {
        return platform::CompareTexts(a.name, b.name) < 0;
      });
      tree_.SetJunk(v.t.node, std::move(scan.junk));
      v.node.flags |= kHoldsJunk;
    }
    // A directory that another process removed while it was read is gone,
    // not unreadable (Linux then answers the read with ENOENT): its turn
    // finds it gone.
    const bool failed = read_error && !platform::IsNotFoundError(read_error);
    v.node.flags |= kEntered | (failed ? kReadFailed : 0) | (scan.holds_excluded ? kHoldsExcluded : 0);
    if (failed) Failed(v.t.node, read_error);
  }

  // The tasks of the listed subdirectories, and the links for the rounds.
  void HandOn(const Visit& v, const EntryScan& scan, const std::vector<ListedTree::Found>& found,
              int32_t first, LentHandles& lent) {
    const int32_t levels = std::max<int32_t>(settings_.RecurseDepth, 1);
    if (v.t.level + 1 >= levels) return;
    AncestorFilter below = v.t.ancestors;
    below.Add(tree_.Volume(v.node.volume), v.node.file);
    std::vector<int32_t> new_links;
    // The children waiting for their turn keep this directory open while
    // the budget lasts; past it, each opens its way again.
    const bool any_dir = std::any_of(scan.seen.begin(), scan.seen.end(), [](const ListedEntry& f) {
      return f.kind == EntryKind::Dir && f.kept == KeepReason::None;
    });
    const std::shared_ptr<DirHandle> kept = any_dir ? budget_.Hold(v.handle) : nullptr;
    for (size_t k = 0; k < found.size(); ++k) {
      const int32_t c = first + static_cast<int32_t>(k);
      // A directory kept whole by its name is not entered.
      if (scan.seen[k].kept != KeepReason::None) continue;
      if (found[k].kind == EntryKind::Dir)
        v.more.push_back({c, v.t.level + 1, kept, nullptr, below, kept ? &lent : nullptr});
      else
        new_links.push_back(c);
    }
    if (links_ && !new_links.empty()) {
      platform::MutexLock g(links_lock_);
      links_->insert(links_->end(), new_links.begin(), new_links.end());
    }
  }

  ListedTree& tree_;
  const RunSettings& settings_;
  const std::string& main_dir_;
  const Rules& rules_;
  HandleBudget& budget_;
  ListingHandles* const keep_;  // only with one job: the store is not shared
  PerThread<HandleWalker> walkers_;
  PerThread<LentHandles> lent_;
  platform::Mutex links_lock_;
  std::vector<int32_t>* links_ PT_GUARDED_BY(links_lock_) = nullptr;  // set between runs
  platform::Mutex entered_lock_;
  // The directories entered before the links, and those entered since.
  IdentityIndex entered_before_ GUARDED_BY(entered_lock_);
  std::set<std::pair<uint64_t, uint64_t>> entered_ GUARDED_BY(entered_lock_);
  platform::Mutex excluded_lock_;
  // The identities of the excluded directories.
  std::set<std::pair<uint64_t, uint64_t>> excluded_ GUARDED_BY(excluded_lock_);
  std::vector<std::string> main_names_;
  bool main_names_known_ = false;
  bool check_entered_ = false;
  platform::Mutex failures_lock_;
  std::vector<ListingFailure> failures_ GUARDED_BY(failures_lock_);
};

// The task that lists what the link `i` leads to, from its open target.
ListTask LinkTask(const ListedTree& tree, int32_t i, const std::shared_ptr<DirHandle>& target) {
  ListTask t{i, 0, nullptr, target, {}};
  for (int32_t a = tree.Node(i).parent; a >= 0; a = tree.Node(a).parent) {
    ++t.level;
    t.ancestors.Add(tree.Volume(tree.Node(a).volume), tree.Node(a).file);
  }
  return t;
}

// The fewest links a worker looks through in one go: a round of fewer than
// two such runs is looked at on the listing's own thread.
constexpr size_t kLinksInRun = 64;

// What the open of a link's target showed, before the round decides which
// links are entered.
struct LinkLook {
  bool opened = false;                // the target was opened through the link's directory
  bool known = false;                 // ... and its identity read
  bool trusted = false;               // the link stands as listed and belongs to someone trusted
  bool foreign = false;               // the target lies on another file system, which the run leaves alone
  std::optional<KeepReason> guarded;  // the target's path keeps it (see NamesGuardTarget)
  FileId id;
};

// Opens the target of link `l` from its directory, reached through
// `parents`; `target` (when given) receives the open target.
LinkLook LookThroughLink(const ListedTree& tree, const Lister& lister, HandleWalker& parents, int32_t l,
                         DirHandle* target) {
  const TreeNode& node = tree.Node(l);
  LinkLook look;
  OpenFailure failure;
  const HandlePtr parent = parents.Reach(node.parent, failure);
  if (!parent) return look;
  platform::OsError error = 0;
  // The link judged is the link followed, and still the listed one.
  DirHandle opened = parent->OpenTrustedLink(tree.Name(l), node.file, look.trusted, error);
  if (!look.trusted) {
    // Not followed: another user's link, or another object in its place.
    look.opened = true;
    return look;
  }
  if (!opened.IsOpen()) return look;
  look.opened = true;
  look.known = opened.Id(look.id);
  look.foreign = look.known && lister.Foreign(look.id);
  look.guarded = lister.NamesGuardTarget(opened);
  if (target) *target = std::move(opened);
  return look;
}

// Looks through every link of a round, in runs of neighbours in the
// round's order (which share most of their way down) spread over `jobs`
// workers.
std::vector<LinkLook> LookThroughLinks(const ListedTree& tree, const std::string& main_dir,
                                       const Lister& lister,
                                       const std::vector<std::pair<std::string, int32_t>>& round,
                                       int32_t jobs) {
  std::vector<LinkLook> looks(round.size());
  struct Run {
    size_t from = 0, to = 0;
  };
  WorkStack<Run> stack;
  const size_t per = std::max(kLinksInRun, round.size() / (static_cast<size_t>(jobs) * 8));
  for (size_t from = 0; from < round.size(); from += per)
    stack.Push({from, std::min(round.size(), from + per)});
  stack.Run(jobs, [&](Run& run, std::vector<Run>&) {
    HandleWalker parents(tree, main_dir, kLinkWay);
    for (size_t k = run.from; k < run.to && !platform::Interrupted(); ++k)
      looks[k] = LookThroughLink(tree, lister, parents, round[k].second, nullptr);
  });
  return looks;
}

// Opens the main directory (unless `opened` is open already) and records
// its identity and flags; none, with `error`, when it cannot be opened.
std::shared_ptr<DirHandle> OpenMain(ListedTree& tree, const std::string& main_dir,
                                    const RunSettings& settings, const Rules& rules, DirHandle opened,
                                    platform::OsError& error) {
  if (!opened.IsOpen()) opened = DirHandle::OpenPath(main_dir, error);
  auto root = std::make_shared<DirHandle>(std::move(opened));
  if (!root->IsOpen()) return nullptr;
  FileId id;
  const bool id_known = root->Id(id);
  if (id_known) {
    tree.Node(0).file = id.file;
    tree.Node(0).volume = tree.VolumeIndex(id.volume);
    tree.Node(0).flags |= kOpened | (root->IsMountRoot() ? kMountRoot : 0);
  }
  uint16_t flags = rules.MainDirFlags(root->Modified(), settings.RemoveMainDir,
                                      [&] { return platform::GetAttributes(main_dir); });
  if (settings.Across && id_known && settings.MinAge >= 0) {
    const bool young = settings.Across->YoungBefore(id.volume, id.file, (flags & kTooYoung) != 0);
    flags = static_cast<uint16_t>(young ? flags | kTooYoung : flags & ~kTooYoung);
  }
  tree.Node(0).flags |= flags;
  return root;
}

// The links, round by round in the order of their paths, so that which of
// several links to one target is entered does not depend on the threads.
class LinkRounds {
 public:
  LinkRounds(ListedTree& tree, const std::string& main_dir, const RunSettings& settings, const Rules& rules,
             Lister& lister)
      : tree_(tree),
        main_dir_(main_dir),
        settings_(settings),
        rules_(rules),
        lister_(lister),
        parents_(tree, main_dir, kLinkWay) {}

  // Enters the links found so far and those found below their targets.
  void Run(std::vector<int32_t>& links) {
    while (!links.empty() && !platform::Interrupted()) {
      const std::vector<std::pair<std::string, int32_t>> round = Sorted(links);
      links.clear();
      // Where the exclusions grow as entered targets are listed, each link
      // is looked at in its place in the round; else all are looked at first,
      // on every worker, and only the decisions go in the round's order.
      std::vector<LinkLook> looks;
      if (!rules_.HasExclusions() && !settings_.Plan.OneThread() && round.size() >= 2 * kLinksInRun)
        looks = LookThroughLinks(tree_, main_dir_, lister_, round, settings_.Plan.WorkersNow());
      for (size_t k = 0; k < round.size(); ++k) {
        if (platform::Interrupted()) break;
        const int32_t l = round[k].second;
        DirHandle target;
        const LinkLook look =
            looks.empty() ? LookThroughLink(tree_, lister_, parents_, l, &target) : looks[k];
        Decide(l, look, target, links);
      }
    }
  }

 private:
  std::vector<std::pair<std::string, int32_t>> Sorted(std::vector<int32_t> links) const {
    // In the order of the nodes first: the collation keeps equal paths so.
    std::sort(links.begin(), links.end());
    std::vector<std::string> paths;
    paths.reserve(links.size());
    for (int32_t l : links) paths.push_back(tree_.Path(l));
    // Each path's collation key is made once, not once for each comparison
    // (on Windows a key is a call to the OS).
    const std::vector<int32_t> by_path = platform::CollationOrder(
        static_cast<int32_t>(paths.size()), [&paths](int32_t k) -> std::string_view { return paths[k]; });
    std::vector<std::pair<std::string, int32_t>> round;
    round.reserve(links.size());
    for (int32_t k : by_path) round.emplace_back(std::move(paths[k]), links[k]);
    return round;
  }

  // Whether link `l`'s target is entered, and its listing when it is;
  // the links found below it join `links`.
  void Decide(int32_t l, const LinkLook& look, DirHandle& target, std::vector<int32_t>& links) {
    TreeNode& node = tree_.Node(l);
    if (KeptApart(l, look, target)) return;
    if (!look.known || !lister_.Enter(look.id)) {
      // Its target is judged from the disk at its turn; the removal phase
      // needs to know which directory that is.
      if (look.known) tree_.SetSeenTarget(l, look.id);
      node.flags |= kApart;
      return;
    }
    tree_.SetLinkTarget(l, look.id);
    // A target that cannot be opened again is not read: its turn judges it
    // from the disk.
    OpenAgain(l, target);
    // Held here until the run of the workers ends, so that it is let go on
    // this thread, whose table holds it.
    const auto opened_target = std::make_shared<DirHandle>(std::move(target));
    lister_.Run(LinkTask(tree_, l, opened_target), &links);
  }

  // Whether link `l` is kept as it is, not entered (its flags say why).
  bool KeptApart(int32_t l, const LinkLook& look, DirHandle& target) {
    TreeNode& node = tree_.Node(l);
    if (look.known && look.foreign) {
      node.flags |= kForeign;
      return true;
    }
    // What was opened must have been reached through the listed link, and
    // a link still to be trusted: one put in its place since is not entered.
    if (look.opened && !look.trusted) {
      node.flags |= kApart;
      return true;
    }
    // Another named directory: cleaned by its own run, kept by this one.
    const bool named =
        look.known && settings_.Across && settings_.Across->IsNamed(look.id.volume, look.id.file) &&
        !(look.id.file == tree_.Node(0).file && look.id.volume == tree_.Volume(tree_.Node(0).volume));
    if (named) {
      KeepAsExcluded(node);
      return true;
    }
    // A link to the system's own directories or the user's own folders
    // is kept as they are.
    const KeepReason known = look.known ? rules_.ByIdentity(look.id.volume, look.id.file) : KeepReason::None;
    if (known != KeepReason::None) {
      node.flags |= kKept;
      node.reason = known;
      if (KeepsWhole(known)) {
        node.flags |= kApart;
        return true;
      }
    }
    return Guarded(l, look, target);
  }

  // Another way into what the user excluded or a protection keeps whole:
  // kept as it is, and so is everything above it.
  bool Guarded(int32_t l, const LinkLook& look, DirHandle& target) {
    if (!look.known) return false;
    std::optional<KeepReason> guarded = look.guarded;
    if (!guarded && lister_.AnyKeptIdentity()) {
      OpenAgain(l, target);
      if (!target.IsOpen() || lister_.ReachesKeptIdentity(target, look.id)) guarded = KeepReason::None;
    }
    if (!guarded) return false;
    TreeNode& node = tree_.Node(l);
    if (*guarded != KeepReason::None) {
      node.flags |= kKept | kApart;
      node.reason = *guarded;
    } else {
      KeepAsExcluded(node);
    }
    return true;
  }

  // Kept as an excluded link is: not entered, content of its parent.
  void KeepAsExcluded(TreeNode& node) {
    node.flags |= kExcluded | kApart;
    tree_.Node(node.parent).flags |= kHoldsExcluded;
  }

  // A target looked at on another worker is opened again here, verified
  // to lead where it led then; one that does not stays closed.
  void OpenAgain(int32_t l, DirHandle& target) {
    if (target.IsOpen()) return;
    OpenFailure failure;
    const HandlePtr parent = parents_.Reach(tree_.Node(l).parent, failure);
    const HandlePtr again = parent ? OpenBelow(tree_, *parent, l, failure) : nullptr;
    if (again) target = std::move(*again);
  }

  ListedTree& tree_;
  const std::string& main_dir_;
  const RunSettings& settings_;
  const Rules& rules_;
  Lister& lister_;
  HandleWalker parents_;
};

}  // namespace

std::vector<ListingFailure> ListTree(ListedTree& tree, const std::string& main_dir,
                                     const RunSettings& settings, const Rules& rules, HandleBudget& budget,
                                     DirHandle opened, ListingHandles* keep) {
  platform::OsError error = 0;
  std::shared_ptr<DirHandle> root = OpenMain(tree, main_dir, settings, rules, std::move(opened), error);
  if (!root) return {{0, error}};
  Lister lister(tree, settings, rules, main_dir, budget, keep);
  if (rules.GuardsTargets()) lister.SetMainNames(*root);
  std::vector<int32_t> links;
  lister.Run({0, 0, nullptr, root, {}}, &links);
  root.reset();

  if (!links.empty()) lister.CollectEntered();
  LinkRounds(tree, main_dir, settings, rules, lister).Run(links);
  return lister.TakeFailures();
}
