// The grammar of paths, as text only: where a path's root ends, its last
// name, and the directories it passes through. Each function takes the
// style of path it reads, so that both styles can be checked on any build;
// kNativeStyle is the build's own. Nothing here asks the OS.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Posix: "/" separates, a path that starts with it is absolute. Windows:
// "\" and "/" separate; roots are a drive ("D:\", "D:"), a share
// ("\\server\share\"), a device or long-path form ("\\?\D:\",
// "\\.\D:\", "\\?\UNC\server\share\", "\\?\Volume{...}\") and a lone "\"
// (the current drive's root).
enum class PathStyle { Posix, Windows };
#ifdef _WIN32
inline constexpr PathStyle kNativeStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativeStyle = PathStyle::Posix;
#endif

bool IsPathSeparator(char c, PathStyle style);
// The length of the root `path` starts with, its separator included where
// it has one; 0 for a relative path.
size_t RootLength(std::string_view path, PathStyle style);
// `path` without trailing separators; a root keeps its own.
std::string_view WithoutTrailingSeparators(std::string_view path, PathStyle style);
// Whether `path` ends with a separator ("link/" names what the link leads
// to where a trailing separator follows links).
bool EndsWithSeparator(std::string_view path, PathStyle style);
// The path of `rel` below the directory `dir`: one separator between them,
// none added after a root or a path that ends with one.
std::string ChildPath(std::string_view dir, std::string_view rel, PathStyle style);
// The last name of `path` (trailing separators aside); empty for a root.
std::string_view LastName(std::string_view path, PathStyle style);
// The directories `path` passes through before its last name, its root
// first: "/", "/data" and "/data/a" for "/data/a/b"; "\\.\D:\" and
// "\\.\D:\data" for "\\.\D:\data\a". Nothing for a path without a root,
// which cannot be placed.
std::optional<std::vector<std::string>> PathAncestors(std::string_view path, PathStyle style);

}  // namespace platform
