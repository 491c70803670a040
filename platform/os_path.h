// What the platform's own files share about handing a path to the OS,
// beyond platform.h: the form a Win32 call takes, and a path resolved for
// the POSIX *at() calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform::detail {

#ifdef _WIN32
// The WTF-8 form of a name the OS gives, NUL-terminated.
std::string FromOsText(const wchar_t* text);
// The UTF-16 form of `path` for a Win32 call, in the long-path form where it
// has one; false (ERROR_INVALID_NAME set) for a text that holds a NUL.
bool ToOsPath(const std::string& path, std::wstring& out);
#else
// Resolves `path` for the *at() calls, walking a path longer than PATH_MAX
// in pieces, and calls `fn` with the directory to resolve `leaf` against;
// false, with errno set, when the path cannot be resolved.
bool AtPathDo(const std::string& path, const std::function<void(int dirfd, const char* leaf)>& fn);
// The attribute bits of the entry `name` of the directory `dirfd`, as
// GetAttributes gives them, or kInvalidAttributes.
uint32_t AttributesAt(int dirfd, const char* name);
#endif

}  // namespace platform::detail
