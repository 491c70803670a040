#include "platform/case_fold.h"

#include <algorithm>
#include <iterator>

namespace platform {
namespace {

// Every code point c from `first` to `last` with (c - first) % stride == 0
// folds to c + delta.
struct FoldRange {
  uint32_t first;
  uint32_t last;
  uint32_t stride;
  int32_t delta;
};

constexpr FoldRange kFoldRanges[] = {
#include "platform/case_fold_table.inc"
};

}  // namespace

uint32_t FoldCodePoint(uint32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // The last range that starts at or before c.
  auto it = std::upper_bound(std::begin(kFoldRanges), std::end(kFoldRanges), c,
                             [](uint32_t v, const FoldRange& r) { return v < r.first; });
  if (it == std::begin(kFoldRanges)) return c;
  const FoldRange& r = *std::prev(it);
  if (c > r.last || (c - r.first) % r.stride != 0) return c;
  return static_cast<uint32_t>(static_cast<int64_t>(c) + r.delta);
}

}  // namespace platform
