// Threads. The listing's workers each process a node of their own: the
// worker that processes a node writes its flags, file, volume and entries,
// adds its children (AddChildren) and marks them kTooYoung before it hands
// their tasks on, so a child's worker writes only what its parent's has
// finished with. Links are entered round by round on the caller's thread,
// between runs of the workers (which the WorkStack joins).
// - links_lock_ guards *links_, entered_lock_ entered_, excluded_lock_
//   excluded_, failures_lock_ failures_. rules_, main_names_ and the
//   settings are written before the workers start and only read by them.
// - A handle is used only by the thread that opened it (UsableHere); a task
//   handed to another worker lets go of its handles (Detach).
#include "app/engine/tree_listing.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "app/engine/across_trees.h"
#include "app/engine/handle_budget.h"
#include "app/engine/handle_chain.h"
#include "app/engine/per_thread.h"
#include "app/engine/work_stack.h"
#include "app/rules/rules.h"
#include "app/rules/min_age.h"
#include "app/rules/kept_attributes.h"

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

struct ListTask {
  int32_t node = 0;
  int32_t level = 0;                  // 0: the main directory
  std::shared_ptr<DirHandle> parent;  // open parent; the task opens its node from it
  std::shared_ptr<DirHandle> self;    // or the node itself, already open
  AncestorFilter ancestors;           // the identities recorded above the node
  // Handed to another worker: the handles stay with the one that opened them.
  void Detach() {
    parent.reset();
    self.reset();
  }
};

// The directory a worker read last.
struct ListCursor {
  int32_t node = -1;
  std::shared_ptr<DirHandle> handle;
};
// How far up from it a waiting task's parent is looked for.
constexpr int32_t kCursorReach = 64;

struct FoundDir {
  std::string name;
  EntryKind kind;
  uint64_t file;
};

class Lister {
 public:
  Lister(ListedTree& tree, const RunSettings& settings, const Rules& rules, const std::string& main_dir,
         ListingHandles* keep)
      : tree_(tree),
        settings_(settings),
        main_dir_(main_dir),
        rules_(rules),
        budget_(settings.Plan.MostWorkers),
        keep_(settings.Plan.OneThread() ? keep : nullptr) {}

  // The identities a link may no longer lead to: every directory entered.
  void CollectEntered() EXCLUDES(entered_lock_) {
    platform::MutexLock g(entered_lock_);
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
    stack.Run(
        settings_.Plan.WorkersNow(), [&](ListTask& t, std::vector<ListTask>& more) { Process(t, more); },
        settings_.Plan.Growth);
  }

  std::vector<ListingFailure> TakeFailures() EXCLUDES(failures_lock_) {
    platform::MutexLock g(failures_lock_);
    return std::move(failures_);
  }

  // Marks the identity entered; false when it was entered before.
  bool Enter(const FileId& id) EXCLUDES(entered_lock_) {
    platform::MutexLock g(entered_lock_);
    return entered_.insert({id.volume, id.file}).second;
  }

  // The names on the main directory's own path, which the masks do not
  // judge.
  void SetMainNames(const DirHandle& main) { main_names_known_ = main.PathNames(main_names_); }

  // Whether the target's own path keeps it: it lies in one of the system's
  // own directories (SystemDirectory), or a name on it below the main
  // directory (the names on the main directory's own path aside) is
  // excluded (None) or kept whole (that reason).
  std::optional<KeepReason> NamesGuardTarget(const DirHandle& target) const {
    if (!rules_.GuardsTargets()) return std::nullopt;
    std::vector<std::string> names;
    if (!target.PathNames(names)) return std::nullopt;
    if (rules_.InSystemDirectory(names)) return KeepReason::SystemDirectory;
    size_t from = 0;
    if (main_names_known_ && names.size() >= main_names_.size() &&
        std::equal(main_names_.begin(), main_names_.end(), names.begin()))
      from = main_names_.size();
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

  // Node `i`, whose parent is not open for it: from the directory this
  // worker read last, when that lies a few levels below the parent (the
  // tasks left waiting come back in that order), climbing to the parent and
  // opening `i` from there, verified; else from the main directory down.
  DirHandle OpenFromCursor(int32_t i, OpenFailure& error) {
    const ListCursor& cursor = cursors_.Get();
    const int32_t up = tree_.Node(i).parent;
    int32_t steps = 0;
    int32_t a = cursor.handle ? cursor.node : -1;
    for (; a >= 0 && a != up && steps < kCursorReach; a = tree_.Node(a).parent) ++steps;
    if (a >= 0 && a == up && cursor.handle->UsableHere()) {
      DirHandle h;
      const DirHandle* at = cursor.handle.get();
      for (int32_t c = cursor.node; c != up && at; c = tree_.Node(c).parent) {
        h = OpenListedParent(tree_, *at, c, error);
        at = h.IsOpen() ? &h : nullptr;
      }
      if (at) {
        DirHandle child = OpenListedChild(tree_, *at, i, error);
        if (child.IsOpen() || !error.changed) return child;
      }
    }
    return OpenListedDir(tree_, main_dir_, i, error);
  }

  // Whether the file entry `e` of the open directory `dir` is junk: its
  // name matches, it is a plain file (`id`: its identity), and it carries no
  // special attribute that -k keeps.
  bool IsJunk(const JunkFiles& junk, const DirHandle& dir, const DirEntryInfo& e, FileId& id) const {
    constexpr uint32_t kSpecial = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;
    if (!junk.Matches(e.name)) return false;
    if (!settings_.RemoveSpecialDirs && (e.attr & kSpecial) != 0) return false;
    return dir.PlainFileId(e.name, id);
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

  void Process(ListTask& t, std::vector<ListTask>& more) {
    if (platform::Interrupted()) return;
    TreeNode& node = tree_.Node(t.node);
    // Handles opened by another worker are not this one's to use: a task
    // handed on opens its way again from the main directory, verified.
    std::shared_ptr<DirHandle> handle = t.self;
    if (handle && !handle->UsableHere()) handle.reset();
    if (t.parent && !t.parent->UsableHere()) t.parent.reset();
    if (!handle) {
      OpenFailure error;
      DirHandle h = t.parent
                        ? t.parent->OpenChild(tree_.Name(t.node), node.kind == EntryKind::DirLink, error.os)
                        : OpenFromCursor(t.node, error);
      if (!h.IsOpen()) {
        // Not read: judged from the disk at its turn. When the main directory
        // or a limit of handles kept it closed, the listing is short of what
        // the tree holds, and says so.
        if (error.os && (t.node == 0 || platform::IsHandleLimitError(error.os))) Failed(t.node, error.os);
        return;
      }
      handle = std::make_shared<DirHandle>(std::move(h));
    }
    FileId id;
    platform::OsError id_error = 0;
    const bool known = handle->Id(id, id_error);
    // An open that shows another identity than the parent's listing: a
    // mount point (or overlayfs, whose two identities differ as well), taken
    // only when the parent's listing ties the name to the listed entry
    // alone. A name that may reach another entry (under Wine, two names
    // shown alike) is not read, and its turn finds it changed.
    const bool other = known && node.kind == EntryKind::Dir && !(node.flags & kOpened) &&
                       (node.file != id.file || tree_.Volume(node.volume) != id.volume);
    if (other && t.parent && !ListedChildStands(tree_, *t.parent, t.node)) return;
    t.parent.reset();
    cursors_.Get() = {t.node, handle};
    if (!known) {
      // A directory that cannot be identified is not read: its listing
      // failed, and says so.
      platform::MutexLock g(failures_lock_);
      failures_.push_back({t.node, id_error});
      return;
    }
    if (node.kind == EntryKind::Dir) {
      // What stands there is what its turn must find again.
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
    // The system's own directories and the user's own folders, by identity
    // (a link: its target's).
    if (const KeepReason known = rules_.ByIdentity(id.volume, id.file); known != KeepReason::None) {
      node.flags |= kKept;
      node.reason = known;
      if (KeepsWhole(known)) {
        KeepIdentity(id);
        return;
      }
    }

    // Names end to end in one buffer, so a directory costs few allocations.
    std::string names;
    struct Seen {
      size_t at, length;
      EntryKind kind;
      bool young;
      KeepReason kept;   // kept whole by its name
      uint16_t special;  // the flags of the rules that keep it, from its attributes
      uint64_t file;
    };
    std::vector<Seen> seen;
    int32_t entries = 0;
    bool holds_excluded = false;
    Rules::ContentScan content = rules_.Scan();
    // A link's target is never cleaned of junk: only a real directory's own.
    const JunkFiles* const junk = node.kind == EntryKind::Dir ? rules_.Junk() : nullptr;
    std::vector<JunkFile> junk_here;
    // Each directory's age as the listing sees it: its turn comes after its
    // children's, whose removals change it.
    const MinAge min_age(settings_.MinAge);
    const AcrossTrees* const across = settings_.Across;
    const uint64_t volume = tree_.Volume(node.volume);
    const platform::OsError read_error = handle->ReadEntries([&](const DirEntryInfo& e) {
      // What an earlier tree's preview would remove is not there in the run.
      if (across && settings_.DryRun && e.kind != EntryKind::Other && across->WouldBeGone(volume, e.file))
        return true;
      ++entries;
      content.See(e.name, e.kind);
      if (e.kind == EntryKind::Other) {
        FileId file;
        if (junk && IsJunk(*junk, *handle, e, file)) junk_here.push_back({std::string(e.name), file});
        return true;
      }
      // Another named directory: cleaned by its own run, kept by this one.
      if (across && e.kind == EntryKind::Dir && across->IsNamed(volume, e.file)) {
        holds_excluded = true;
        return true;
      }
      if (rules_.Excludes(e.name)) {
        holds_excluded = true;
        // Its identity (a link's target's) keeps it safe from links too.
        FileId id;
        if (handle->ChildId(e.name, id)) KeepIdentity(id);
        return true;
      }
      // A link not followed is content, as a file is.
      if (e.kind == EntryKind::DirLink && (!settings_.FollowLinks || !handle->TrustsLink(e.name)))
        return true;
      bool young = false;
      if (min_age.Any()) {
        const platform::FileTime t =
            e.modified != platform::kUnknownTime ? e.modified : handle->ChildModified(e.name);
        young = min_age.TooYoung(t);
        if (across) young = across->YoungBefore(volume, e.file, young);
      }
      const KeepReason kept = rules_.KeepsWholeByName(e.name);
      if (kept != KeepReason::None) {
        FileId id;
        if (handle->ChildId(e.name, id)) KeepIdentity(id);
      }
      const uint16_t special = SpecialAttributesFlags(!settings_.RemoveSpecialDirs, e.attr);
      seen.push_back({names.size(), e.name.size(), e.kind, young, kept, special, e.file});
      names += e.name;
      return true;
    });

    // A directory whose content shows a program's own layout (a database's
    // data directory, a bare repository) is kept whole: its subdirectories
    // are not listed.
    const KeepReason kept_whole = content.KeptWhole();
    if (kept_whole != KeepReason::None) {
      node.flags |= kKept;
      node.reason = kept_whole;
      KeepIdentity(id);
      seen.clear();
      junk_here.clear();
    }
    std::vector<ListedTree::Found> found;
    found.reserve(seen.size());
    for (const Seen& f : seen)
      found.push_back({std::string_view(names).substr(f.at, f.length), f.kind, f.file});
    const int32_t first = tree_.AddChildren(t.node, found, node.volume);
    const bool mailbox = content.Mailbox();
    for (size_t k = 0; k < seen.size(); ++k) {
      TreeNode& child = tree_.Node(first + static_cast<int32_t>(k));
      if (seen[k].young) child.flags |= kTooYoung;
      child.flags |= seen[k].special;
      if (seen[k].kept != KeepReason::None) {
        child.flags |= kKept;
        child.reason = seen[k].kept;
      } else if (mailbox && seen[k].kind == EntryKind::Dir && MaildirScan::IsMailboxPart(found[k].name)) {
        child.flags |= kKept;
        child.reason = KeepReason::Mailbox;
      }
    }
    node.entries = entries - static_cast<int32_t>(junk_here.size());
    if (!junk_here.empty()) {
      // In the order of their names, as the report shows directories.
      std::sort(junk_here.begin(), junk_here.end(), [](const JunkFile& a, const JunkFile& b) {
        return platform::CompareTexts(a.name, b.name) < 0;
      });
      tree_.SetJunk(t.node, std::move(junk_here));
      node.flags |= kHoldsJunk;
    }
    // A directory that another process removed while it was read is gone,
    // not unreadable (Linux then answers the read with ENOENT): its turn
    // finds it gone.
    const bool failed = read_error && !platform::IsNotFoundError(read_error);
    node.flags |= kEntered | (failed ? kReadFailed : 0) | (holds_excluded ? kHoldsExcluded : 0);
    if (failed) Failed(t.node, read_error);
    // An empty directory's turn needs no handle of its own.
    if (keep_ && entries > 0 && kept_whole == KeepReason::None) keep_->Add(t.node, handle);

    const int32_t levels = std::max<int32_t>(settings_.RecurseDepth, 1);
    if (t.level + 1 >= levels) return;
    AncestorFilter below = t.ancestors;
    below.Add(tree_.Volume(node.volume), node.file);
    std::vector<int32_t> new_links;
    // The children waiting for their turn keep this directory open while
    // the budget lasts; past it, each opens its way again.
    const bool any_dir = std::any_of(seen.begin(), seen.end(), [](const Seen& f) {
      return f.kind == EntryKind::Dir && f.kept == KeepReason::None;
    });
    const std::shared_ptr<DirHandle> kept = any_dir ? budget_.Hold(handle) : nullptr;
    for (size_t k = 0; k < found.size(); ++k) {
      const int32_t c = first + static_cast<int32_t>(k);
      // A directory kept whole by its name is not entered.
      if (seen[k].kept != KeepReason::None) continue;
      if (found[k].kind == EntryKind::Dir)
        more.push_back({c, t.level + 1, kept, nullptr, below});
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
  HandleBudget budget_;
  ListingHandles* const keep_;  // only with one job: the store is not shared
  PerThread<ListCursor> cursors_;
  platform::Mutex links_lock_;
  std::vector<int32_t>* links_ PT_GUARDED_BY(links_lock_) = nullptr;  // set between runs
  platform::Mutex entered_lock_;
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
ListTask LinkTask(const ListedTree& tree, int32_t i, DirHandle target) {
  ListTask t{i, 0, nullptr, std::make_shared<DirHandle>(std::move(target)), {}};
  for (int32_t a = tree.Node(i).parent; a >= 0; a = tree.Node(a).parent) {
    ++t.level;
    t.ancestors.Add(tree.Volume(tree.Node(a).volume), tree.Node(a).file);
  }
  return t;
}

// The directories that hold the links of a round, each reached through the
// handle chain's one walk: links taken in the order of their paths share
// most of the way, so the directories on it (the main directory and up to
// eight levels below) stay open from one link to the next. Only where a held
// handle stays with its directory; elsewhere each is opened from the main
// directory anew.
class LinkParents {
 public:
  LinkParents(const ListedTree& tree, const std::string& main_dir) : tree_(tree), main_dir_(main_dir) {}

  // Node `i`'s open handle; none, with the failure, when it cannot be opened.
  HandlePtr Open(int32_t i, OpenFailure& error) {
    return WalkToNode(
        tree_, main_dir_, i,
        [&](int32_t a) {
          // The deepest held directory on i's way; those below it lay on
          // another link's way.
          for (size_t k = held_.size(); k-- > 0;) {
            if (held_[k].first != a) continue;
            held_.resize(k + 1);
            return HeldHandle{held_[k].second, {}};
          }
          return HeldHandle{};
        },
        [&](int32_t a, HandlePtr h) {
          if (platform::kHeldHandlesFollowMoves && held_.size() < kHeld) held_.emplace_back(a, h);
          return h;
        },
        error);
  }

 private:
  static constexpr size_t kHeld = 9;
  const ListedTree& tree_;
  const std::string& main_dir_;
  std::vector<std::pair<int32_t, HandlePtr>> held_;  // the way down from the main directory
};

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
LinkLook LookThroughLink(const ListedTree& tree, const Lister& lister, LinkParents& parents, int32_t l,
                         DirHandle* target) {
  const TreeNode& node = tree.Node(l);
  LinkLook look;
  OpenFailure failure;
  const HandlePtr parent = parents.Open(node.parent, failure);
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
    LinkParents parents(tree, main_dir);
    for (size_t k = run.from; k < run.to && !platform::Interrupted(); ++k)
      looks[k] = LookThroughLink(tree, lister, parents, round[k].second, nullptr);
  });
  return looks;
}

}  // namespace

std::vector<ListingFailure> ListTree(ListedTree& tree, const std::string& main_dir,
                                     const RunSettings& settings, const Rules& rules, DirHandle opened,
                                     ListingHandles* keep) {
  platform::OsError error = 0;
  if (!opened.IsOpen()) opened = DirHandle::OpenPath(main_dir, error);
  auto root = std::make_shared<DirHandle>(std::move(opened));
  if (!root->IsOpen()) return {{0, error}};
  FileId id;
  const bool id_known = root->Id(id);
  if (id_known) {
    tree.Node(0).file = id.file;
    tree.Node(0).volume = tree.VolumeIndex(id.volume);
    tree.Node(0).flags |= kOpened | (root->IsMountRoot() ? kMountRoot : 0);
  }
  bool young = MinAge(settings.MinAge).TooYoung(root->Modified());
  if (settings.Across && id_known) young = settings.Across->YoungBefore(id.volume, id.file, young);
  if (young) tree.Node(0).flags |= kTooYoung;
  if (settings.RemoveMainDir && !settings.RemoveSpecialDirs)
    tree.Node(0).flags |= SpecialAttributesFlags(true, platform::GetAttributes(main_dir));
  Lister lister(tree, settings, rules, main_dir, keep);
  if (rules.GuardsTargets()) lister.SetMainNames(*root);
  std::vector<int32_t> links;
  lister.Run({0, 0, nullptr, root, {}}, &links);
  root.reset();

  // Links, round by round in the order of their paths, so that which of
  // several links to one target is entered does not depend on the threads.
  if (!links.empty()) lister.CollectEntered();
  LinkParents parents(tree, main_dir);
  while (!links.empty() && !platform::Interrupted()) {
    std::vector<std::pair<std::string, int32_t>> round;
    round.reserve(links.size());
    for (int32_t l : links) round.emplace_back(tree.Path(l), l);
    links.clear();
    std::sort(round.begin(), round.end(), [](const auto& a, const auto& b) {
      const int c = platform::CompareTexts(a.first, b.first);
      return c != 0 ? c < 0 : a.second < b.second;
    });
    // Where the exclusions grow as entered targets are listed, each link
    // is looked at in its place in the round; else all are looked at first,
    // on every worker, and only the decisions go in the round's order.
    std::vector<LinkLook> looks;
    if (!rules.HasExclusions() && !settings.Plan.OneThread() && round.size() >= 2 * kLinksInRun)
      looks = LookThroughLinks(tree, main_dir, lister, round, settings.Plan.WorkersNow());
    for (size_t k = 0; k < round.size(); ++k) {
      if (platform::Interrupted()) break;
      const int32_t l = round[k].second;
      TreeNode& node = tree.Node(l);
      DirHandle target;
      const LinkLook look = looks.empty() ? LookThroughLink(tree, lister, parents, l, &target) : looks[k];
      // Kept as an excluded link is: not entered, content of its parent.
      const auto keep_as_excluded = [&] {
        node.flags |= kExcluded | kApart;
        tree.Node(node.parent).flags |= kHoldsExcluded;
      };
      // A target looked at on another worker is opened again here, verified
      // to lead where it led then; one that does not stays closed.
      const auto open_again = [&] {
        if (target.IsOpen()) return;
        OpenFailure failure;
        const HandlePtr parent = parents.Open(node.parent, failure);
        const HandlePtr again = parent ? OpenBelow(tree, *parent, l, failure) : nullptr;
        if (again) target = std::move(*again);
      };
      if (look.known && look.foreign) {
        node.flags |= kForeign;
        continue;
      }
      // What was opened must have been reached through the listed link, and
      // a link still to be trusted: one put in its place since is not entered.
      if (look.opened && !look.trusted) {
        node.flags |= kApart;
        continue;
      }
      // Another named directory: cleaned by its own run, kept by this one.
      const bool named =
          look.known && settings.Across && settings.Across->IsNamed(look.id.volume, look.id.file) &&
          !(look.id.file == tree.Node(0).file && look.id.volume == tree.Volume(tree.Node(0).volume));
      if (named) {
        keep_as_excluded();
        continue;
      }
      // A link to the system's own directories or the user's own folders
      // is kept as they are.
      const KeepReason known = look.known ? rules.ByIdentity(look.id.volume, look.id.file) : KeepReason::None;
      if (known != KeepReason::None) {
        node.flags |= kKept;
        node.reason = known;
        if (KeepsWhole(known)) {
          node.flags |= kApart;
          continue;
        }
      }
      // Another way into what the user excluded or a protection keeps whole:
      // kept as it is, and so is everything above it.
      std::optional<KeepReason> guarded = look.guarded;
      if (look.known && !guarded && lister.AnyKeptIdentity()) {
        open_again();
        if (!target.IsOpen() || lister.ReachesKeptIdentity(target, look.id)) guarded = KeepReason::None;
      }
      if (look.known && guarded) {
        if (*guarded != KeepReason::None) {
          node.flags |= kKept | kApart;
          node.reason = *guarded;
        } else {
          keep_as_excluded();
        }
        continue;
      }
      if (!look.known || !lister.Enter(look.id)) {
        // Its target is judged from the disk at its turn; the removal phase
        // needs to know which directory that is.
        if (look.known) tree.SetSeenTarget(l, look.id);
        node.flags |= kApart;
        continue;
      }
      tree.SetLinkTarget(l, look.id);
      // A target that cannot be opened again is not read: its turn judges it
      // from the disk.
      open_again();
      lister.Run(LinkTask(tree, l, std::move(target)), &links);
    }
  }
  return lister.TakeFailures();
}
