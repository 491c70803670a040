#include "app/engine/run_order.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include "app/engine/work_stack.h"
#include "platform/platform.h"

namespace {

// Calls `work(k)` for every k below `count` on at most `threads` workers,
// this thread among them; a worker that cannot be started is done without,
// and the first exception stops the rest and travels on.
void ForEachOnThreads(int32_t count, int32_t threads, const std::function<void(int32_t)>& work) {
  struct Item {
    int32_t k = 0;
  };
  WorkStack<Item> items;
  for (int32_t k = count; k-- > 0;) items.Push({k});
  items.Run(std::clamp(threads, 1, std::max(count, 1)),
            [&](Item& item, std::vector<Item>&) { work(item.k); });
}

// Sorts every directory's children by name, on `threads` threads.
void SortChildrenByName(ListedTree& tree, int32_t threads) {
  const int32_t n = tree.Count();
  auto by_name = [&](int32_t a, int32_t b) {
    const int c = platform::CompareTexts(tree.Name(a), tree.Name(b));
    return c != 0 ? c < 0 : a < b;
  };
  ForEachOnThreads(threads, threads, [&](int32_t part) {
    const int32_t from = static_cast<int32_t>(int64_t{n} * part / threads);
    const int32_t to = static_cast<int32_t>(int64_t{n} * (part + 1) / threads);
    for (int32_t i = from; i < to; ++i)
      if (tree.ChildCount(i) > 1)
        std::sort(tree.ChildrenBegin(i), tree.ChildrenBegin(i) + tree.ChildCount(i), by_name);
  });
}

// Nodes of p's subtree by their paths below p.
auto BelowIn(const ListedTree& tree, int32_t p) {
  return [&tree, p](int32_t a, int32_t b) {
    const int c = platform::CompareTexts(tree.RelativePath(a, p), tree.RelativePath(b, p));
    return c != 0 ? c < 0 : a < b;
  };
}

// The tree depth first, every node before its subtree: each subtree takes
// the places from its node's on, its children's subtrees one after the
// other in name order; then the children's runs of a directory merged
// where the collation interleaves sibling subtrees.
class SubtreeOrder {
 public:
  // A parent always comes before its children in the tree.
  explicit SubtreeOrder(const ListedTree& tree)
      : tree_(tree), size_(tree.Count(), 1), start_(tree.Count(), 0) {
    const int32_t n = tree.Count();
    for (int32_t i = n - 1; i > 0; --i) size_[tree.Node(i).parent] += size_[i];
    for (int32_t p = 0; p < n; ++p) {
      int32_t at = start_[p] + 1;
      for (const int32_t* c = tree.ChildrenBegin(p); c != tree.ChildrenEnd(p); ++c) {
        start_[*c] = at;
        at += size_[*c];
      }
    }
    order_.resize(n);
    for (int32_t i = 0; i < n; ++i) order_[start_[i]] = i;
  }

  int32_t Size(int32_t i) const { return size_[i]; }

  // Whether the runs of p's children k - 1 and k overlap: child k sorts
  // before the last of the runs before it.
  bool Overlaps(int32_t p, int32_t k) const {
    const int32_t at = start_[tree_.ChildrenBegin(p)[k]];
    return BelowIn(tree_, p)(order_[at], order_[at - 1]);
  }

  // Merges the runs of p's children, each child's own runs merged already;
  // the merge stays within p's subtree.
  void MergeChildren(int32_t p) {
    const int32_t count = tree_.ChildCount(p);
    const int32_t* kids = tree_.ChildrenBegin(p);
    if (count < 2) return;
    const auto below = BelowIn(tree_, p);
    const auto first = order_.begin() + start_[kids[0]];
    for (int32_t k = 1; k < count; ++k) {
      if (!Overlaps(p, k)) continue;
      const auto mid = order_.begin() + start_[kids[k]];
      const auto stop = mid + size_[kids[k]];
      std::inplace_merge(std::upper_bound(first, mid, *mid, below), mid, stop, below);
    }
  }

  // The nodes of i's subtree, in their places now.
  std::vector<int32_t> Subtree(int32_t i) const {
    const auto from = order_.begin() + start_[i];
    return {from, from + size_[i]};
  }

  // The order without the main directory.
  std::vector<int32_t> TakeBelowMain() {
    order_.erase(order_.begin());
    return std::move(order_);
  }

 private:
  const ListedTree& tree_;
  std::vector<int32_t> size_, start_, order_;
};

// Whether any two neighbouring children's runs of p overlap, the pairs
// asked on `threads` threads.
bool AnyOverlap(const SubtreeOrder& layout, int32_t p, int32_t count, int32_t threads) {
  std::atomic<bool> any{false};
  ForEachOnThreads(threads, threads, [&](int32_t t) {
    for (int32_t k = 1 + t; k < count && !any.load(std::memory_order_relaxed); k += threads)
      if (layout.Overlaps(p, k)) any.store(true, std::memory_order_relaxed);
  });
  return any.load();
}

// Merges every directory's children's runs on `threads` threads. Subtrees
// of at most `part` nodes are merged each on one thread, going backwards
// through their depth-first layout as it was before any merge; the few
// larger ones above them afterwards. Of a large directory with many
// children, each pair of neighbours is asked first, on the threads: most
// directories have no run to merge, and one that has is merged pair after
// pair as any other.
void MergeOnThreads(const ListedTree& tree, SubtreeOrder& layout, int32_t threads) {
  const int32_t n = tree.Count();
  const int32_t part = std::max<int32_t>(4096, n / (threads * 8));
  std::vector<int32_t> parts;
  for (int32_t i = 1; i < n; ++i)
    if (layout.Size(i) <= part && layout.Size(tree.Node(i).parent) > part) parts.push_back(i);
  ForEachOnThreads(static_cast<int32_t>(parts.size()), threads, [&](int32_t k) {
    const std::vector<int32_t> nodes = layout.Subtree(parts[k]);
    std::for_each(nodes.rbegin(), nodes.rend(), [&](int32_t p) { layout.MergeChildren(p); });
  });
  constexpr int32_t kManyChildren = 1024;
  for (int32_t p = n - 1; p >= 0; --p) {
    if (layout.Size(p) <= part) continue;
    const int32_t count = tree.ChildCount(p);
    if (count >= kManyChildren && !AnyOverlap(layout, p, count, threads)) continue;
    layout.MergeChildren(p);
  }
}

}  // namespace

std::vector<int32_t> RemovalOrder(ListedTree& tree, int32_t jobs) {
  const int32_t n = tree.Count();
  if (n <= 1) return {};
  // At most one thread per 4096 nodes: fewer are not worth a thread.
  const int32_t threads = std::min<int32_t>(jobs, std::max<int32_t>(1, n / 4096));
  SortChildrenByName(tree, threads);
  SubtreeOrder layout(tree);
  // A child's index is above its parent's, so going down the indices merges
  // every subtree before the one that holds it.
  if (threads == 1) {
    for (int32_t p = n - 1; p >= 0; --p) layout.MergeChildren(p);
  } else {
    MergeOnThreads(tree, layout, threads);
  }
  return layout.TakeBelowMain();
}
