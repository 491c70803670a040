#include "app/engine/turn_holds.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/engine/identity_index.h"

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
  explicit Targets(const ListedTree& tree) : tree_(tree), by_identity_(tree, true) {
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
    // An identity met for more than one node (a file system that gives one
    // to many) tells nothing.
    const IdentityIndex::Hit hit = by_identity_.Find(id);
    return hit.node < 0 ? kNoTarget : hit.shared ? kUnknown : hit.node;
  }

 private:
  const ListedTree& tree_;
  const IdentityIndex by_identity_;
  std::vector<std::pair<int32_t, platform::FileId>> seen_;
};

// What the turns that look outside their subtree wait for.
struct Waits {
  std::vector<std::pair<int32_t, int32_t>> edges;  // (the turn that ends first, the turn that waits)
  std::vector<int32_t> barriers;                   // positions of the turns that wait for the writer
};

// The turns that wait for each other around the turns at the positions
// `outside`: each such turn and the turns of its target and the target's
// children, the earlier in the order ending first. A turn whose target
// cannot be told waits for the writer.
Waits CollectWaits(const ListedTree& tree, const std::vector<int32_t>& order,
                   const std::vector<int32_t>& outside) {
  const int32_t count = tree.Count();
  std::vector<int32_t> position(count, -1);
  for (int32_t p = 0; p < static_cast<int32_t>(order.size()); ++p) position[order[p]] = p;
  const Targets targets(tree);
  Waits waits;
  // Past this many, the turns wait for the writer instead: as safe, and the
  // holds stay linear in the tree's size.
  const size_t max_edges = 4 * static_cast<size_t>(count) + 1024;
  for (const int32_t p : outside) {
    const int32_t m = order[p];
    const int32_t t = targets.Of(m);
    if (t == kNoTarget) continue;
    const size_t children = t >= 0 ? static_cast<size_t>(tree.ChildCount(t)) : 0;
    if (t == kUnknown || waits.edges.size() + children + 1 > max_edges) {
      waits.barriers.push_back(p);
      continue;
    }
    auto link = [&](int32_t x) {
      const int32_t q = position[x];
      if (q < 0 || q == p) return;
      if (q < p)
        waits.edges.emplace_back(x, m);
      else
        waits.edges.emplace_back(m, x);
    };
    link(t);
    std::for_each(tree.ChildrenBegin(t), tree.ChildrenEnd(t), link);
  }
  return waits;
}

// A turn that waits for the writer: it starts once every turn before it
// has ended, and every turn after it waits for it to end.
std::vector<int32_t> WriterWaits(int32_t count, const std::vector<int32_t>& order,
                                 const std::vector<int32_t>& barriers) {
  std::vector<int32_t> writer(count, 0);
  size_t b = 0;
  for (int32_t q = 0; q < static_cast<int32_t>(order.size()); ++q) {
    while (b < barriers.size() && barriers[b] < q) ++b;
    int32_t& need = writer[order[q]];
    if (b > 0) need = std::max(need, barriers[b - 1] + 1);
    if (b < barriers.size() && barriers[b] == q) need = std::max(need, q);
  }
  return writer;
}

// The edges, each once, as each turn's count of turns to wait for and the
// turns that wait for it.
void SetTurnWaits(int32_t count, std::vector<std::pair<int32_t, int32_t>>& edges, TurnHolds& holds) {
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

}  // namespace

TurnHolds ComputeTurnHolds(const ListedTree& tree, const std::vector<int32_t>& order) {
  const int32_t count = tree.Count();
  TurnHolds holds;
  std::vector<int32_t> outside;  // positions of the turns that look outside
  for (int32_t p = 0; p < static_cast<int32_t>(order.size()); ++p)
    if (LooksOutside(tree.Node(order[p]))) outside.push_back(p);
  if (outside.empty()) return holds;
  Waits waits = CollectWaits(tree, order, outside);
  if (!waits.barriers.empty()) holds.writer = WriterWaits(count, order, waits.barriers);
  if (!waits.edges.empty()) SetTurnWaits(count, waits.edges, holds);
  return holds;
}
