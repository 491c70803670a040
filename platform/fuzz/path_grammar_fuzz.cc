// libFuzzer target for the path grammar, in both styles on every input.
//
// What must hold of any text: the root is a prefix that is a root of its
// own; trimming trailing separators keeps the root and is done in one go;
// the last name holds no separator and closes the trimmed path, empty only
// for a root; the ancestors start at the root, are prefixes of the path
// ending before a separator, grow name by name, and the ancestors of the
// last one are the others.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_grammar.h"

namespace {

using platform::PathStyle;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool HasSeparator(std::string_view text, PathStyle style) {
  for (const char c : text) {
    if (platform::IsPathSeparator(c, style)) return true;
  }
  return false;
}

void CheckAncestors(std::string_view path, std::string_view trimmed, size_t root, PathStyle style) {
  const std::optional<std::vector<std::string>> ancestors = platform::PathAncestors(path, style);
  Check(ancestors.has_value() == (root > 0));
  if (!ancestors) return;
  Check(!ancestors->empty() && ancestors->front() == path.substr(0, root));
  for (size_t i = 1; i < ancestors->size(); ++i) {
    const std::string& a = (*ancestors)[i];
    Check(a.size() > (*ancestors)[i - 1].size() && a.size() < trimmed.size());
    Check(path.substr(0, a.size()) == a);
    Check(platform::IsPathSeparator(path[a.size()], style));
    Check(!platform::IsPathSeparator(a.back(), style));
    Check(!platform::LastName(a, style).empty());
  }
  // The last ancestor holds the last name; its own ancestors are the others.
  const std::string_view last = platform::LastName(path, style);
  if (!last.empty()) {
    const std::string_view holder =
        platform::WithoutTrailingSeparators(trimmed.substr(0, trimmed.size() - last.size()), style);
    Check(ancestors->back() == holder);
  }
  if (ancestors->size() > 1) {
    std::optional<std::vector<std::string>> above = platform::PathAncestors(ancestors->back(), style);
    Check(above.has_value());
    above->push_back(ancestors->back());
    Check(*above == *ancestors);
  }
}

void CheckStyle(std::string_view path, PathStyle style) {
  const size_t root = platform::RootLength(path, style);
  Check(root <= path.size());
  Check(platform::RootLength(path.substr(0, root), style) == root);

  const std::string_view trimmed = platform::WithoutTrailingSeparators(path, style);
  Check(path.substr(0, trimmed.size()) == trimmed && trimmed.size() >= root);
  Check(platform::WithoutTrailingSeparators(trimmed, style) == trimmed);
  Check(platform::RootLength(trimmed, style) == root);
  if (trimmed.size() > root) Check(!platform::IsPathSeparator(trimmed.back(), style));
  for (size_t i = trimmed.size(); i < path.size(); ++i) Check(platform::IsPathSeparator(path[i], style));

  const std::string_view last = platform::LastName(path, style);
  Check(!HasSeparator(last, style));
  Check(trimmed.size() >= last.size() && trimmed.substr(trimmed.size() - last.size()) == last);
  Check(last.empty() == (trimmed.size() == root));
  Check(platform::LastName(trimmed, style) == last);

  CheckAncestors(path, trimmed, root, style);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  CheckStyle(path, PathStyle::Posix);
  CheckStyle(path, PathStyle::Windows);
  return 0;
}
