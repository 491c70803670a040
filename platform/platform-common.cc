// The parts of the platform layer that both builds share.
#include <cstdlib>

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

void ExitNow(int code) {
  try {
    Out().Flush();
  } catch (...) {
    // The process ends anyway; there is nowhere left to report it.
  }
  std::exit(code);
}

}  // namespace platform
