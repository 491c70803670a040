// Sorting a list of texts by the platform's collation, in both builds.
#include "platform/platform.h"

namespace platform {

void SortTexts(std::vector<std::string>& texts) {
  std::vector<int32_t> order = SortedOrder(static_cast<int32_t>(texts.size()),
                                           [&](int32_t i) { return std::string_view(texts[i]); });
  std::vector<std::string> sorted;
  sorted.reserve(texts.size());
  for (int32_t i : order) sorted.push_back(std::move(texts[i]));
  texts.swap(sorted);
}

}  // namespace platform
