#include "app/engine/named_trees.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/path_grammar.h"
#include "platform/platform.h"

namespace {

// A directory's whole identity: two with the same file index on one volume
// but different final paths are two directories.
using IdKey = std::tuple<uint64_t, uint64_t, uint64_t, std::string>;
// The whole identity of the directory at `path`; nothing when it cannot be
// read.
std::optional<IdKey> WholeIdentity(const std::string& path) {
  platform::FileId id;
  std::string final_path;
  if (!platform::GetDirIdentity(path, id, final_path)) return std::nullopt;
  return IdKey{id.volume, id.file, id.file_high, std::move(final_path)};
}
using platform::kNativeStyle;

// Identities by path, each read once: named directories share the
// directories above them.
class Identities {
 public:
  const std::optional<IdKey>& Of(const std::string& path) {
    auto it = known_.find(path);
    if (it == known_.end()) it = known_.emplace(path, WholeIdentity(path)).first;
    return it->second;
  }

 private:
  std::map<std::string, std::optional<IdKey>> known_;
};

// The identities of the directories above the one at `path` as the OS
// resolves it (links in its path resolved): a link named on the command
// line lies, for the run, where its target does.
std::vector<platform::FileId> ResolvedAncestors(const std::string& path) {
  platform::OsError error = 0;
  const platform::DirHandle h = platform::DirHandle::OpenPath(path, error);
  std::vector<platform::FileId> up;
  if (!h.IsOpen() || !h.AncestorIds(up)) return {};
  return up;
}

// Whether `path` names a directory link itself (not "link/", which names
// what the link leads to where a trailing separator follows links).
bool NamesALink(const std::string& path) {
  if (platform::kTrailingSeparatorFollowsLinks && platform::EndsWithSeparator(path, kNativeStyle))
    return false;
  std::string name;
  platform::OsError error = 0;
  const platform::DirHandle parent = platform::DirHandle::OpenParentOf(path, name, error);
  platform::EntryKind kind = platform::EntryKind::Dir;
  platform::FileId id;
  return parent.IsOpen() && parent.LookAtChild(name, kind, id) == 0 && kind == platform::EntryKind::DirLink;
}

enum class Fate : uint8_t { Open, Own, Covered };

struct Plan {
  std::vector<Fate> fate;
  std::vector<std::vector<size_t>> outer;  // the other named directories each one lies inside
};

// The identities of the named directories, each directory by the first one
// named with it.
struct FirstNamed {
  std::map<IdKey, size_t> whole;  // identity -> the first directory named with it
  // The same, by the identity a listing reads, which the ancestors an open
  // directory gives are compared with.
  std::map<std::pair<uint64_t, uint64_t>, size_t> listed;
};

// Marks each directory named again (under any path) as covered and returns
// the first directory named with each identity.
FirstNamed MarkNamedAgain(const std::vector<std::string>& named, Identities& ids, std::vector<Fate>& fate) {
  FirstNamed first;
  for (size_t i = 0; i < named.size(); ++i) {
    const std::optional<IdKey>& id = ids.Of(named[i]);
    if (id && !first.whole.emplace(*id, i).second) fate[i] = Fate::Covered;
    platform::FileId listed;
    if (fate[i] != Fate::Covered && platform::GetListingIdentity(named[i], listed))
      first.listed.emplace(std::pair{listed.volume, listed.file}, i);
  }
  return first;
}

// The other named directories that directory `i` lies inside.
std::vector<size_t> OuterOf(size_t i, const std::vector<std::string>& named, Identities& ids,
                            const FirstNamed& first) {
  std::vector<size_t> outer;
  const auto add = [&](size_t j) {
    if (j != i && std::find(outer.begin(), outer.end(), j) == outer.end()) outer.push_back(j);
  };
  // Where the OS resolves it: the listing's identities above its target.
  for (const platform::FileId& id : ResolvedAncestors(named[i])) {
    auto it = first.listed.find({id.volume, id.file});
    if (it != first.listed.end()) add(it->second);
  }
  // And the directories its path passes through; a path without a root
  // cannot be placed inside another by its names.
  const auto ancestors = platform::PathAncestors(named[i], kNativeStyle);
  if (!ancestors) return outer;
  for (const std::string& a : *ancestors) {
    const std::optional<IdKey>& id = ids.Of(a);
    if (!id) continue;
    auto it = first.whole.find(*id);
    if (it != first.whole.end()) add(it->second);
  }
  return outer;
}

// The directories whose run would cover each one: every directory a link
// named as itself lies inside, and for others those that lie inside it too.
std::vector<std::vector<size_t>> CoveringRuns(const std::vector<std::string>& named,
                                              const std::vector<std::vector<size_t>>& outer) {
  const size_t n = named.size();
  std::vector<std::vector<size_t>> cover(n);
  for (size_t i = 0; i < n; ++i) {
    const bool link = !outer[i].empty() && NamesALink(named[i]);
    for (size_t j : outer[i])
      if (link || std::find(outer[j].begin(), outer[j].end(), i) != outer[j].end()) cover[i].push_back(j);
  }
  return cover;
}

// Decides one round over the open directories: a directory gets its own run
// once no directory that would cover it can have one; it is covered as soon
// as one of them has. Returns whether any was decided, and in `undecided`
// the first one left open (the count when none is).
bool DecideRound(const std::vector<std::vector<size_t>>& cover, std::vector<Fate>& fate, size_t& undecided) {
  const size_t n = fate.size();
  bool progress = false;
  undecided = n;
  for (size_t i = 0; i < n; ++i) {
    if (fate[i] != Fate::Open) continue;
    bool covered = false, open = false;
    for (size_t j : cover[i]) {
      covered = covered || fate[j] == Fate::Own;
      open = open || fate[j] == Fate::Open;
    }
    if (covered || !open) {
      fate[i] = covered ? Fate::Covered : Fate::Own;
      progress = true;
    } else if (undecided == n) {
      undecided = i;
    }
  }
  return progress;
}

// Decides every open directory. Directories that lie inside each other
// (through links) leave the run to the first one named.
void DecideFates(const std::vector<std::vector<size_t>>& cover, std::vector<Fate>& fate) {
  for (;;) {
    size_t undecided = fate.size();
    if (DecideRound(cover, fate, undecided)) continue;
    if (undecided == fate.size()) break;
    fate[undecided] = Fate::Own;
  }
}

// For each named directory: whether it gets a run (Own) or is covered by the
// run of another (Covered): one named again (under any path), a link named
// as itself whose target lies inside another named directory (it is that
// directory), or one of several that lie inside each other through links.
// Any other directory inside a named one is a tree of its own.
Plan Fates(const std::vector<std::string>& named) {
  const size_t n = named.size();
  Plan plan{std::vector<Fate>(n, Fate::Open), std::vector<std::vector<size_t>>(n)};
  if (n < 2) {
    plan.fate.assign(n, Fate::Own);
    return plan;
  }
  Identities ids;
  const FirstNamed first = MarkNamedAgain(named, ids, plan.fate);
  for (size_t i = 0; i < n; ++i)
    if (plan.fate[i] != Fate::Covered) plan.outer[i] = OuterOf(i, named, ids, first);
  DecideFates(CoveringRuns(named, plan.outer), plan.fate);
  return plan;
}

// The directories with a run of their own, in the order given, except that
// each comes after the named directories inside it: an outer tree then
// finds them as their own runs left them.
std::vector<size_t> InnerFirst(const Plan& plan) {
  const size_t n = plan.fate.size();
  std::vector<std::vector<size_t>> inner(n);
  for (size_t i = 0; i < n; ++i) {
    if (plan.fate[i] != Fate::Own) continue;
    for (size_t j : plan.outer[i])
      if (plan.fate[j] == Fate::Own) inner[j].push_back(i);
  }
  std::vector<size_t> order;
  std::vector<uint8_t> mark(n, 0);               // 1: on the way, 2: placed
  std::vector<std::pair<size_t, size_t>> stack;  // directory, next of its inner ones
  for (size_t s = 0; s < n; ++s) {
    if (plan.fate[s] != Fate::Own || mark[s]) continue;
    stack.emplace_back(s, 0);
    mark[s] = 1;
    while (!stack.empty()) {
      auto& [d, k] = stack.back();
      if (k < inner[d].size()) {
        const size_t c = inner[d][k++];
        if (!mark[c]) {
          mark[c] = 1;
          stack.emplace_back(c, 0);
        }
        continue;
      }
      mark[d] = 2;
      order.push_back(d);
      stack.pop_back();
    }
  }
  return order;
}

}  // namespace

// For each named directory, the first one named with the same identity
// that is not a link named as itself, or the first one named with it when
// all are: the directory's own path, where the user gave it, is the tree
// (so -d removes the directory, not a link to it).
std::vector<size_t> PreferredNames(const std::vector<std::string>& named) {
  std::vector<size_t> pick(named.size());
  if (named.size() < 2) {
    for (size_t i = 0; i < named.size(); ++i) pick[i] = i;
    return pick;
  }
  std::map<IdKey, size_t> chosen;
  std::vector<std::optional<IdKey>> key(named.size());
  for (size_t i = 0; i < named.size(); ++i) {
    key[i] = WholeIdentity(std::string(platform::WithoutTrailingSeparators(named[i], kNativeStyle)));
    if (!key[i]) continue;
    auto [it, fresh] = chosen.emplace(*key[i], i);
    if (!fresh && NamesALink(named[it->second]) && !NamesALink(named[i])) it->second = i;
  }
  for (size_t i = 0; i < named.size(); ++i) pick[i] = key[i] ? chosen[*key[i]] : i;
  return pick;
}

std::vector<std::string> TreesToClean(const std::vector<std::string>& named) {
  std::vector<std::string> paths;
  paths.reserve(named.size());
  for (const std::string& p : named) paths.emplace_back(platform::WithoutTrailingSeparators(p, kNativeStyle));
  const Plan plan = Fates(paths);
  const std::vector<size_t> pick = PreferredNames(named);
  std::vector<std::string> trees;
  for (size_t i : InnerFirst(plan)) trees.push_back(named[pick[i]]);
  return trees;
}

bool OwnNameMatches(const std::string& dir, const Rules& rules) {
  const std::string_view name = platform::LastName(dir, kNativeStyle);
  return !name.empty() && rules.Excludes(name);
}
