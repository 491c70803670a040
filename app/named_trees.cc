#include "app/named_trees.h"

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace {

using platform::kPathSep;
using IdKey = std::pair<uint64_t, uint64_t>;

// `path` without trailing separators, a root ("/", "D:\") keeping its own.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == kPathSep && path[path.size() - 2] != ':') path.pop_back();
  return path;
}

// The directory's own name: the last component of its path; empty for a root.
std::string_view OwnName(const std::string& path) {
  const size_t at = path.find_last_of(kPathSep);
  return at == std::string::npos ? std::string_view(path) : std::string_view(path).substr(at + 1);
}

// The directories a path passes through before its last name: "/", "/data"
// and "/data/a" for "/data/a/b" ("D:\", "D:\data", ... on Windows).
std::vector<std::string> PathAncestors(const std::string& path) {
  std::vector<std::string> out;
  for (size_t at = path.find(kPathSep); at != std::string::npos && at + 1 < path.size();
       at = path.find(kPathSep, at + 1)) {
    const bool root = at == 0 || path[at - 1] == ':';
    std::string prefix = path.substr(0, root ? at + 1 : at);
    if (out.empty() || out.back() != prefix) out.push_back(std::move(prefix));
  }
  return out;
}

// Identities by path, each read once: named directories share the
// directories above them.
class Identities {
 public:
  platform::DirIdentity Of(const std::string& path) {
    auto it = known_.find(path);
    if (it == known_.end()) it = known_.emplace(path, platform::GetDirIdentity(path)).first;
    return it->second;
  }

 private:
  std::map<std::string, platform::DirIdentity> known_;
};

enum class Fate : uint8_t { Open, Own, Covered };

// For each named directory: whether it gets a run (Own) or is covered by the
// run of a directory it lies in or is the same as (Covered).
std::vector<Fate> Fates(const std::vector<std::string>& named) {
  const size_t n = named.size();
  std::vector<Fate> fate(n, Fate::Open);
  if (n < 2) return std::vector<Fate>(n, Fate::Own);
  Identities ids;
  std::map<IdKey, size_t> first;  // identity -> the first directory named with it
  for (size_t i = 0; i < n; ++i) {
    const platform::DirIdentity id = ids.Of(named[i]);
    if (id.valid && !first.emplace(IdKey{id.volume, id.file}, i).second) fate[i] = Fate::Covered;
  }
  // The other named directories that each one lies inside.
  std::vector<std::vector<size_t>> outer(n);
  for (size_t i = 0; i < n; ++i) {
    if (fate[i] == Fate::Covered) continue;
    for (const std::string& a : PathAncestors(named[i])) {
      const platform::DirIdentity id = ids.Of(a);
      if (!id.valid) continue;
      auto it = first.find(IdKey{id.volume, id.file});
      if (it != first.end() && it->second != i) outer[i].push_back(it->second);
    }
  }
  // A directory gets its own run once no directory it lies in can have one;
  // it is covered as soon as one of them has. Directories that lie inside
  // each other (through links) leave the run to the first one named.
  for (;;) {
    bool progress = false;
    size_t undecided = n;
    for (size_t i = 0; i < n; ++i) {
      if (fate[i] != Fate::Open) continue;
      bool covered = false, open = false;
      for (size_t j : outer[i]) {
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
    if (progress) continue;
    if (undecided == n) break;
    fate[undecided] = Fate::Own;
  }
  return fate;
}

}  // namespace

std::vector<std::string> TreesToClean(const std::vector<std::string>& named) {
  std::vector<std::string> paths;
  paths.reserve(named.size());
  for (const std::string& p : named) paths.push_back(WithoutTrailingSeparators(p));
  const std::vector<Fate> fate = Fates(paths);
  std::vector<std::string> trees;
  for (size_t i = 0; i < named.size(); ++i)
    if (fate[i] == Fate::Own) trees.push_back(named[i]);
  return trees;
}

bool OwnNameMatches(const std::string& dir, const Rules& rules) {
  const std::string path = WithoutTrailingSeparators(dir);
  const std::string_view name = OwnName(path);
  return !name.empty() && rules.Excludes(name);
}
