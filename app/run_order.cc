#include "app/run_order.h"

#include <algorithm>
#include <thread>

#include "platform/platform.h"

std::vector<int32_t> SortedOrder(ListedTree& tree, int32_t jobs) {
  const int32_t n = tree.Count();
  if (n <= 1) return {};

  auto by_name = [&](int32_t a, int32_t b) {
    const int c = platform::CompareTexts(tree.Name(a), tree.Name(b));
    return c != 0 ? c < 0 : a < b;
  };
  auto sort_range = [&](int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i)
      if (tree.ChildCount(i) > 1)
        std::sort(tree.ChildrenBegin(i), tree.ChildrenBegin(i) + tree.ChildCount(i), by_name);
  };
  const int32_t threads = std::clamp<int32_t>(jobs, 1, std::max<int32_t>(1, n / 4096));
  {
    // The sorters end with this block, each joined as it goes.
    std::vector<std::jthread> sorters;
    // A sorter that cannot be started leaves its part, and those after it,
    // to this thread.
    int32_t started = 1;
    try {
      sorters.reserve(static_cast<size_t>(threads - 1));
      for (; started < threads; ++started)
        sorters.emplace_back(sort_range, static_cast<int32_t>(int64_t{n} * started / threads),
                             static_cast<int32_t>(int64_t{n} * (started + 1) / threads));
    } catch (...) {
    }
    sort_range(0, static_cast<int32_t>(int64_t{n} / threads));
    sort_range(static_cast<int32_t>(int64_t{n} * started / threads), n);
  }

  // Depth first, every node before its subtree; when a node's subtree is
  // complete, its children's runs are merged where they overlap.
  std::vector<int32_t> order(n), pos(n);
  struct Frame {
    int32_t node;
    int32_t next_kid;
  };
  std::vector<Frame> stack{{0, 0}};
  int32_t written = 0;
  pos[0] = written;
  order[written++] = 0;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const int32_t p = f.node;
    if (f.next_kid < tree.ChildCount(p)) {
      const int32_t c = tree.ChildrenBegin(p)[f.next_kid++];
      pos[c] = written;
      order[written++] = c;
      stack.push_back({c, 0});
      continue;
    }
    stack.pop_back();
    const int32_t count = tree.ChildCount(p);
    const int32_t* kids = tree.ChildrenBegin(p);
    if (count < 2) continue;
    auto below = [&](int32_t a, int32_t b) {
      const int c = platform::CompareTexts(tree.RelativePath(a, p), tree.RelativePath(b, p));
      return c != 0 ? c < 0 : a < b;
    };
    const int32_t first = pos[kids[0]];
    for (int32_t k = 1; k < count; ++k) {
      const int32_t mid = pos[kids[k]];
      if (mid == first || !below(order[mid], order[mid - 1])) continue;
      // The subtree of p ends where p's next sibling begins: the end of
      // what has been written so far.
      const int32_t stop = k + 1 < count ? pos[kids[k + 1]] : written;
      auto at = std::upper_bound(order.begin() + first, order.begin() + mid, order[mid], below);
      std::inplace_merge(at, order.begin() + mid, order.begin() + stop, below);
    }
  }
  order.erase(order.begin());
  return order;
}
