#include "app/engine/turn_holds.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

using platform::EntryKind;

// Whether the turn of `n` looks at something outside its subtree: one whose
// outcome is fixed by the listing (excluded, too young, kept for its
// attributes, on another file system) does not.
bool LooksOutside(const TreeNode& n) {
  if (n.flags & (kKeptByListing | kForeign)) return false;
  return (n.flags & kApart) || (n.kind == EntryKind::DirLink && !(n.flags & kEntered));
}

constexpr int32_t kNoTarget = -1;  // outside the tree: no turn changes it
constexpr int32_t kUnknown = -2;   // cannot be told: any turn may change it

// The node whose entries the turn of node `i` finds: the entered directory
// (or entered link) with its target's identity.
class Targets {
 public:
  explicit Targets(const ListedTree& tree) : tree_(tree) {
    for (int32_t i = 0; i < tree.Count(); ++i) {
      const TreeNode& n = tree.Node(i);
      if (n.kind == EntryKind::Dir && (n.flags & kEntered) && (n.flags & kOpened))
        by_identity_.push_back({tree.Volume(n.volume), n.file, i});
    }
    for (const auto& [node, id] : tree.LinkTargets(false)) by_identity_.push_back({id.volume, id.file, node});
    std::sort(by_identity_.begin(), by_identity_.end());
    // An identity met for more than one node (a file system that gives one
    // to many) tells nothing: one entry stands for it, as unknown.
    size_t kept = 0;
    for (size_t k = 0; k < by_identity_.size(); ++k) {
      if (kept > 0 && SameIdentity(by_identity_[kept - 1], by_identity_[k])) {
        if (by_identity_[kept - 1].node != by_identity_[k].node) by_identity_[kept - 1].node = kUnknown;
        continue;
      }
      by_identity_[kept++] = by_identity_[k];
    }
    by_identity_.resize(kept);
    seen_ = tree.LinkTargets(true);
    std::sort(seen_.begin(), seen_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  int32_t Of(int32_t i) const {
    const TreeNode& n = tree_.Node(i);
    platform::FileId id;
    if (n.kind == EntryKind::Dir && (n.flags & kOpened)) {
      id = {tree_.Volume(n.volume), n.file};
    } else {
      auto it = std::lower_bound(seen_.begin(), seen_.end(), i,
                                 [](const auto& e, int32_t node) { return e.first < node; });
      if (n.kind != EntryKind::DirLink || it == seen_.end() || it->first != i) return kUnknown;
      id = it->second;
    }
    const Entry key{id.volume, id.file, INT32_MIN};
    auto it = std::lower_bound(by_identity_.begin(), by_identity_.end(), key);
    return it != by_identity_.end() && SameIdentity(*it, key) ? it->node : kNoTarget;
  }

 private:
  struct Entry {
    uint64_t volume, file;
    int32_t node;
    bool operator<(const Entry& o) const {
      return std::tie(volume, file, node) < std::tie(o.volume, o.file, o.node);
    }
  };
  static bool SameIdentity(const Entry& a, const Entry& b) {
    return a.volume == b.volume && a.file == b.file;
  }

  const ListedTree& tree_;
  std::vector<Entry> by_identity_;  // sorted by identity, one entry for each
  std::vector<std::pair<int32_t, platform::FileId>> seen_;
};

}  // namespace

TurnHolds ComputeTurnHolds(const ListedTree& tree, const std::vector<int32_t>& order) {
  const int32_t count = tree.Count();
  const int32_t size = static_cast<int32_t>(order.size());
  TurnHolds holds;
  std::vector<int32_t> outside;  // positions of the turns that look outside
  for (int32_t p = 0; p < size; ++p)
    if (LooksOutside(tree.Node(order[p]))) outside.push_back(p);
  if (outside.empty()) return holds;
  std::vector<int32_t> position(count, -1);
  for (int32_t p = 0; p < size; ++p) position[order[p]] = p;

  const Targets targets(tree);
  std::vector<std::pair<int32_t, int32_t>> edges;  // (the turn that ends first, the turn that waits)
  // Past this many, the turns wait for the writer instead: as safe, and the
  // holds stay linear in the tree's size.
  const size_t max_edges = 4 * static_cast<size_t>(count) + 1024;
  std::vector<int32_t> barriers;
  for (const int32_t p : outside) {
    const int32_t m = order[p];
    const int32_t t = targets.Of(m);
    if (t == kNoTarget) continue;
    const size_t children = t >= 0 ? static_cast<size_t>(tree.ChildCount(t)) : 0;
    if (t == kUnknown || edges.size() + children + 1 > max_edges) {
      barriers.push_back(p);
      continue;
    }
    auto link = [&](int32_t x) {
      const int32_t q = position[x];
      if (q < 0 || q == p) return;
      if (q < p)
        edges.emplace_back(x, m);
      else
        edges.emplace_back(m, x);
    };
    link(t);
    std::for_each(tree.ChildrenBegin(t), tree.ChildrenEnd(t), link);
  }

  // A turn that waits for the writer: it starts once every turn before it
  // has ended, and every turn after it waits for it to end.
  if (!barriers.empty()) {
    holds.writer.assign(count, 0);
    size_t b = 0;
    for (int32_t q = 0; q < size; ++q) {
      while (b < barriers.size() && barriers[b] < q) ++b;
      int32_t& need = holds.writer[order[q]];
      if (b > 0) need = std::max(need, barriers[b - 1] + 1);
      if (b < barriers.size() && barriers[b] == q) need = std::max(need, q);
    }
  }

  if (!edges.empty()) {
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    holds.waits.assign(count, 0);
    holds.next_start.assign(count + 1, 0);
    holds.next.reserve(edges.size());
    for (const auto& [from, to] : edges) {
      ++holds.next_start[from + 1];
      ++holds.waits[to];
      holds.next.push_back(to);
    }
    for (int32_t i = 0; i < count; ++i) holds.next_start[i + 1] += holds.next_start[i];
  }
  return holds;
}
