// What the platform's own files share about handing a path to the OS,
// beyond platform.h: the form a Win32 call takes, and a path resolved for
// the POSIX *at() calls.
#pragma once

#include <functional>
#include <string>

namespace platform::detail {

#ifdef _WIN32
// The UTF-16 form of `path` for a Win32 call, in the long-path form where it
// has one; false (ERROR_INVALID_NAME set) for a text that holds a NUL.
bool ToOsPath(const std::string& path, std::wstring& out);
#else
// Resolves `path` for the *at() calls, walking a path longer than PATH_MAX
// in pieces, and calls `fn` with the directory to resolve `leaf` against;
// false, with errno set, when the path cannot be resolved.
bool AtPathDo(const std::string& path, const std::function<void(int dirfd, const char* leaf)>& fn);
#endif

}  // namespace platform::detail
