#include "app/run_order.h"

#include <algorithm>
#include <thread>

#include "platform/platform.h"

std::vector<int32_t> SortedOrder(const ListedTree& tree, int32_t jobs) {
  const int32_t n = tree.Count();
  if (n <= 1) return {};

  // Children of every node, each list sorted by name.
  std::vector<int32_t> start(n + 1), kids(n - 1);
  for (int32_t i = 0; i < n; ++i) {
    start[i + 1] = start[i] + tree.ChildCount(i);
    std::copy(tree.ChildrenBegin(i), tree.ChildrenEnd(i), kids.begin() + start[i]);
  }
  auto by_name = [&](int32_t a, int32_t b) {
    const int c = platform::CompareTexts(tree.Name(a), tree.Name(b));
    return c != 0 ? c < 0 : a < b;
  };
  auto sort_range = [&](int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i)
      if (start[i + 1] - start[i] > 1) std::sort(kids.begin() + start[i], kids.begin() + start[i + 1], by_name);
  };
  const int32_t threads = std::clamp<int32_t>(jobs, 1, std::max<int32_t>(1, n / 4096));
  std::vector<std::thread> sorters;
  for (int32_t t = 1; t < threads; ++t)
    sorters.emplace_back(sort_range, static_cast<int32_t>(int64_t{n} * t / threads),
                         static_cast<int32_t>(int64_t{n} * (t + 1) / threads));
  sort_range(0, static_cast<int32_t>(int64_t{n} / threads));
  for (auto& s : sorters) s.join();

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
    if (start[p] + f.next_kid < start[p + 1]) {
      const int32_t c = kids[start[p] + f.next_kid++];
      pos[c] = written;
      order[written++] = c;
      stack.push_back({c, 0});
      continue;
    }
    stack.pop_back();
    const int32_t count = start[p + 1] - start[p];
    if (count < 2) continue;
    auto below = [&](int32_t a, int32_t b) {
      const int c = platform::CompareTexts(tree.RelativePath(a, p), tree.RelativePath(b, p));
      return c != 0 ? c < 0 : a < b;
    };
    const int32_t first = pos[kids[start[p]]];
    for (int32_t k = 1; k < count; ++k) {
      const int32_t mid = pos[kids[start[p] + k]];
      if (mid == first || !below(order[mid], order[mid - 1])) continue;
      // The subtree of p ends where p's next sibling begins: the end of
      // what has been written so far.
      const int32_t stop = k + 1 < count ? pos[kids[start[p] + k + 1]] : written;
      auto at = std::upper_bound(order.begin() + first, order.begin() + mid, order[mid], below);
      std::inplace_merge(at, order.begin() + mid, order.begin() + stop, below);
    }
  }
  order.erase(order.begin());
  return order;
}
