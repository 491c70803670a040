#include "fileutils/dir_walk.h"

#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/support/dir_identity.h"

namespace {

using platform::kPathSep;
using testing_support::WholeIdentity;
using testing_support::WholeIdentityOf;

struct Node {
  int32_t parent;  // node index; -1 above the start directory
  int32_t record;  // the sink's record; -1 for the start directory
};

class Walker {
 public:
  Walker(const std::string& start, DirWalkSink& sink)
      : listing_(sink.PathForm() == DirWalkSink::Form::Listing),
        base_(listing_ ? RemoveLongPathPrefix(start) : start),
        sink_(sink) {}

  // The path of `node` in the sink's form.
  std::string PathOf(int32_t node) const {
    const int32_t record = nodes_[node].record;
    return record < 0 ? base_ : sink_.PathOf(record);
  }
  // A path in the sink's form as the platform takes it.
  std::string SearchForm(const std::string& path) const { return listing_ ? AddLongPathPrefix(path) : path; }

  // Whether the link at `link_path` (the sink's form), found while listing
  // `node`, leads to `node` itself or one of its ancestors. Identities are
  // read only when a link is met, and each node's once.
  bool LeadsToAncestor(const std::string& link_path, int32_t node) {
    const std::optional<WholeIdentity> target = WholeIdentityOf(SearchForm(link_path));
    if (!target) return false;
    for (int32_t a = node; a >= 0; a = nodes_[a].parent) {
      auto it = identities_.find(a);
      if (it == identities_.end()) it = identities_.emplace(a, WholeIdentityOf(SearchForm(PathOf(a)))).first;
      if (it->second == target) return true;
    }
    return false;
  }

  bool Run(bool include_reparse_points, int32_t depth, const TSearchEntryCallback& on_entry) {
    nodes_.push_back({-1, -1});
    const int32_t levels = depth < 1 ? 1 : depth;
    std::vector<int32_t> level{0}, next;
    for (int32_t l = 1; l <= levels && !level.empty(); ++l) {
      const bool walk_on = l < levels;
      next.clear();
      for (int32_t n : level) {
        if (!SearchOne(n, walk_on, include_reparse_points, on_entry, next)) return false;
      }
      level.swap(next);
    }
    return true;
  }

 private:
  // Searches node `n`; returns false when the sink stopped the walk.
  bool SearchOne(int32_t n, bool walk_on, bool include_reparse_points, const TSearchEntryCallback& on_entry,
                 std::vector<int32_t>& next) {
    const std::string dir = PathOf(n);
    platform::DirSearch search(SearchForm(dir) + kPathSep + "*");
    if (!search.IsOpen()) return true;
    SearchEntry entry;
    int32_t count = 0, entries = 0;
    bool first = true;
    while (search.Next(entry)) {
      // The entry callback comes before the first entry is examined and
      // after each later one.
      if (first) {
        ++count;
        if (on_entry && !on_entry(count)) return true;
      }
      if (!IsDotName(entry.Name)) ++entries;
      if (IsDirEntry(entry, include_reparse_points) && !FoundDir(n, dir, entry, walk_on, next)) return false;
      if (!first) {
        ++count;
        if (on_entry && !on_entry(count)) return true;
      }
      first = false;
    }
    sink_.Searched(nodes_[n].record, entries);
    return true;
  }

  // Tells the sink of the subdirectory `entry` of node `n` (at `dir`), and
  // with `walk_on` queues it for the next level unless the sink keeps no
  // record of it or it is a link that leads back up; returns whether the
  // sink goes on.
  bool FoundDir(int32_t n, const std::string& dir, const SearchEntry& entry, bool walk_on,
                std::vector<int32_t>& next) {
    int32_t record = -1;
    const bool go_on = sink_.Found(dir + kPathSep + entry.Name, entry.Attr, nodes_[n].record, record);
    if (walk_on && record >= 0) {
      const bool link = (entry.Attr & platform::kAttrReparsePoint) != 0;
      if (!link || !LeadsToAncestor(dir + kPathSep + entry.Name, n)) {
        nodes_.push_back({n, record});
        next.push_back(static_cast<int32_t>(nodes_.size() - 1));
      }
    }
    return go_on;
  }

  const bool listing_;      // whether the sink takes the listing form
  const std::string base_;  // the start directory in the sink's form
  DirWalkSink& sink_;
  std::deque<Node> nodes_;  // a deque: grows without copying
  std::unordered_map<int32_t, std::optional<WholeIdentity>> identities_;
};

}  // namespace

bool WalkDirTree(const std::string& start, DirWalkSink& sink, bool include_reparse_points, int32_t depth,
                 const TSearchEntryCallback& on_entry) {
  Walker walker(start, sink);
  return walker.Run(include_reparse_points, depth, on_entry);
}
