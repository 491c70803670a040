#include "app/named_trees.h"

#include <cstdint>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/path_grammar.h"
#include "platform/platform.h"

namespace {

// A directory's whole identity: two with the same file index on one volume
// but different final paths are two directories.
using IdKey = std::tuple<uint64_t, uint64_t, uint64_t, std::string>;
IdKey KeyOf(const platform::DirIdentity& id) { return {id.volume, id.file, id.file_high, id.final_path}; }
using platform::kNativeStyle;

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
    if (id.valid && !first.emplace(KeyOf(id), i).second) fate[i] = Fate::Covered;
  }
  // The other named directories that each one lies inside.
  std::vector<std::vector<size_t>> outer(n);
  for (size_t i = 0; i < n; ++i) {
    if (fate[i] == Fate::Covered) continue;
    // A path without a root cannot be placed inside another: its own run.
    const auto ancestors = platform::PathAncestors(named[i], kNativeStyle);
    if (!ancestors) continue;
    for (const std::string& a : *ancestors) {
      const platform::DirIdentity id = ids.Of(a);
      if (!id.valid) continue;
      auto it = first.find(KeyOf(id));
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
  for (const std::string& p : named) paths.emplace_back(platform::WithoutTrailingSeparators(p, kNativeStyle));
  const std::vector<Fate> fate = Fates(paths);
  std::vector<std::string> trees;
  for (size_t i = 0; i < named.size(); ++i)
    if (fate[i] == Fate::Own) trees.push_back(named[i]);
  return trees;
}

bool OwnNameMatches(const std::string& dir, const Rules& rules) {
  const std::string_view name = platform::LastName(dir, kNativeStyle);
  return !name.empty() && rules.Excludes(name);
}
