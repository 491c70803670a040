#include "app/engine/run_order.h"

#include <algorithm>
#include <atomic>
#include <functional>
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

}  // namespace

std::vector<int32_t> RemovalOrder(ListedTree& tree, int32_t jobs) {
  const int32_t n = tree.Count();
  if (n <= 1) return {};
  // At most one thread per 4096 nodes: fewer are not worth a thread.
  const int32_t threads = std::min<int32_t>(jobs, std::max<int32_t>(1, n / 4096));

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

  // Depth first, every node before its subtree: each subtree takes the
  // places from its node's on, its children's subtrees one after the other
  // in name order. A parent always comes before its children in the tree.
  std::vector<int32_t> size(n, 1), start(n, 0);
  for (int32_t i = n - 1; i > 0; --i) size[tree.Node(i).parent] += size[i];
  for (int32_t p = 0; p < n; ++p) {
    int32_t at = start[p] + 1;
    for (const int32_t* c = tree.ChildrenBegin(p); c != tree.ChildrenEnd(p); ++c) {
      start[*c] = at;
      at += size[*c];
    }
  }
  std::vector<int32_t> order(n);
  for (int32_t i = 0; i < n; ++i) order[start[i]] = i;

  // Where the collation interleaves sibling subtrees, the children's runs
  // of a directory are merged once each child's own runs are; the merges
  // stay within the directory's subtree. The runs of p's children k - 1 and
  // k overlap when child k sorts before the last of the runs before it.
  auto below_in = [&](int32_t p) {
    return [&tree, p](int32_t a, int32_t b) {
      const int c = platform::CompareTexts(tree.RelativePath(a, p), tree.RelativePath(b, p));
      return c != 0 ? c < 0 : a < b;
    };
  };
  auto overlaps = [&](int32_t p, int32_t k) {
    const int32_t at = start[tree.ChildrenBegin(p)[k]];
    return below_in(p)(order[at], order[at - 1]);
  };
  auto merge_children = [&](int32_t p) {
    const int32_t count = tree.ChildCount(p);
    const int32_t* kids = tree.ChildrenBegin(p);
    if (count < 2) return;
    const auto below = below_in(p);
    const auto first = order.begin() + start[kids[0]];
    for (int32_t k = 1; k < count; ++k) {
      if (!overlaps(p, k)) continue;
      const auto mid = order.begin() + start[kids[k]];
      const auto stop = mid + size[kids[k]];
      std::inplace_merge(std::upper_bound(first, mid, *mid, below), mid, stop, below);
    }
  };
  // A child's index is above its parent's, so going down the indices merges
  // every subtree before the one that holds it.
  if (threads == 1) {
    for (int32_t p = n - 1; p >= 0; --p) merge_children(p);
  } else {
    // Subtrees of at most `part` nodes are merged each on one thread, going
    // backwards through their depth-first layout as it was before any
    // merge; the few larger ones above them afterwards. Of a large
    // directory with many children, each pair of neighbours is asked first,
    // on the threads: most directories have no run to merge, and one that
    // has is merged pair after pair as any other.
    const int32_t part = std::max<int32_t>(4096, n / (threads * 8));
    std::vector<int32_t> parts;
    for (int32_t i = 1; i < n; ++i)
      if (size[i] <= part && size[tree.Node(i).parent] > part) parts.push_back(i);
    ForEachOnThreads(static_cast<int32_t>(parts.size()), threads, [&](int32_t k) {
      const auto from = order.begin() + start[parts[k]];
      const std::vector<int32_t> nodes(from, from + size[parts[k]]);
      std::for_each(nodes.rbegin(), nodes.rend(), merge_children);
    });
    constexpr int32_t kManyChildren = 1024;
    for (int32_t p = n - 1; p >= 0; --p) {
      if (size[p] <= part) continue;
      const int32_t count = tree.ChildCount(p);
      if (count >= kManyChildren) {
        std::atomic<bool> any{false};
        ForEachOnThreads(threads, threads, [&](int32_t t) {
          for (int32_t k = 1 + t; k < count && !any.load(std::memory_order_relaxed); k += threads)
            if (overlaps(p, k)) any.store(true, std::memory_order_relaxed);
        });
        if (!any.load()) continue;
      }
      merge_children(p);
    }
  }

  order.erase(order.begin());
  return order;
}
