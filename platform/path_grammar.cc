/*
 * Reads paths purely as text, with RootLength as the base for trimming, last names and ancestors.
 * Those measure the root first and do not cut into it, so a share is not mistaken for a name.
 * Returned views point into the caller's text, which must outlive them; ancestors and child paths
 * are copies.
 */
#include "platform/path_grammar.h"

namespace platform {

bool IsPathSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

// Longer forms are tried before the lone separator they also start with. "\\server\share\a" gives
// 15: "server" ends at 8, "share" at 14, and the separator after it is included.
size_t RootLength(std::string_view path, PathStyle style) {
  auto sep = [&](size_t i) { return i < path.size() && IsPathSeparator(path[i], style); };
  size_t at = 0;
  if (style == PathStyle::Posix) {
    while (sep(at)) ++at;
    return at;
  }
  auto past_name = [&](size_t from) {
    while (from < path.size() && !sep(from)) ++from;
    return from < path.size() ? from + 1 : from;
  };
  const bool device = path.size() >= 4 && sep(0) && sep(1) && (path[2] == '?' || path[2] == '.') && sep(3);
  if (device) {
    at = 4;
    const std::string_view rest = path.substr(at);
    // Setting bit 0x20 lowers an ASCII letter, so "UNC" and "unc" both match.
    const bool unc = rest.size() >= 4 && (rest[0] | 0x20) == 'u' && (rest[1] | 0x20) == 'n' &&
                     (rest[2] | 0x20) == 'c' && IsPathSeparator(rest[3], style);
    if (unc) return past_name(past_name(at + 4));
  } else if (sep(0) && sep(1)) {
    return past_name(past_name(2));  // server and share
  }
  // "D:\data" gives 3, "D:data" gives 2 and "\\?\D:\a" gives 7.
  if (path.size() >= at + 2 && path[at + 1] == ':') return at + 2 + (sep(at + 2) ? 1 : 0);
  if (device) return past_name(at);  // a volume or another device
  return sep(0) ? 1 : 0;
}

std::string_view WithoutTrailingSeparators(std::string_view path, PathStyle style) {
  const size_t root = RootLength(path, style);
  size_t end = path.size();
  while (end > root && IsPathSeparator(path[end - 1], style)) --end;
  return path.substr(0, end);
}

bool EndsWithSeparator(std::string_view path, PathStyle style) {
  return !path.empty() && IsPathSeparator(path.back(), style);
}

std::string ChildPath(std::string_view dir, std::string_view rel, PathStyle style) {
  std::string out;
  out.reserve(dir.size() + 1 + rel.size());
  out += dir;
  if (!EndsWithSeparator(dir, style)) out += style == PathStyle::Windows ? '\\' : '/';
  out += rel;
  return out;
}

std::string_view LastName(std::string_view path, PathStyle style) {
  const size_t root = RootLength(path, style);
  const std::string_view trimmed = WithoutTrailingSeparators(path, style);
  size_t at = trimmed.size();
  while (at > root && !IsPathSeparator(trimmed[at - 1], style)) --at;
  return trimmed.substr(at);
}

std::optional<std::vector<std::string>> PathAncestors(std::string_view path, PathStyle style) {
  const size_t root = RootLength(path, style);
  if (root == 0) return std::nullopt;
  std::vector<std::string> out{std::string(path.substr(0, root))};
  const std::string_view trimmed = WithoutTrailingSeparators(path, style);
  for (size_t at = root; at < trimmed.size(); ++at) {
    if (!IsPathSeparator(trimmed[at], style)) continue;
    const std::string_view prefix = WithoutTrailingSeparators(trimmed.substr(0, at), style);
    // In "/data//a" the second slash trims back to "/data", so comparing with the last entry drops
    // the repeat. The size test does the same for extra separators right after a root.
    if (prefix.size() > root && prefix != out.back()) out.emplace_back(prefix);
  }
  return out;
}

}  // namespace platform
