// What every directory search of the enumeration shares: the long-path form
// of the paths handed to the platform, the filters that tell files from
// subdirectories among the entries a search returns, and the callback that
// counts them.
//
// A path in long-path form is taken by the platform's calls as it is (they
// put other paths into that form themselves); a path in listing form
// (without the prefix) is the form callers and the user see.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

using SearchEntry = platform::SearchEntry;

// Called with the running number of entries a search returned.
using TSearchEntryCallback = std::function<bool(int32_t entry_count)>;

// The platform's long-path prefix ("\\?\" on Windows; nothing on POSIX).
inline constexpr std::string_view kLongPathPrefix = platform::kLongPathPrefix;

// `path` with the prefix in front, unless it starts with two backslashes (a
// path in long-path form already, or a network path).
std::string AddLongPathPrefix(const std::string& path);
// `path` with the first occurrence of the prefix removed, wherever it stands.
std::string RemoveLongPathPrefix(const std::string& path);
// `dir` in long-path form without one trailing separator: the base that the
// walks search below.
std::string LongBase(const std::string& dir);

// Whether `name` is "." or "..", the entries every search returns.
bool IsDotName(const std::string& name);
// Whether a search entry is a file (anything but a directory, "." and "..")
// or a subdirectory; reparse points count only when included.
bool IsFileEntry(const SearchEntry& entry, bool include_reparse_points);
bool IsDirEntry(const SearchEntry& entry, bool include_reparse_points);
