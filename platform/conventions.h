// The conventions of the platform the build is for: separators, line break,
// option prefixes and the texts the screens show. Constants only: this
// header includes nothing of the operating system, so that the command-line
// parser and the screens can use it without the platform layer.
#pragma once

#include <string_view>

namespace platform {

#ifdef _WIN32
inline constexpr char kPathSep = '\\';
inline constexpr std::string_view kLineBreak = "\r\n";
inline constexpr std::string_view kLongPathPrefix = "\\\\?\\";
inline constexpr std::string_view kOptionPrefixChars = "-/";
inline constexpr std::string_view kPlatformTag = "[Win 64-bit]";
inline constexpr std::string_view kSampleDir = "D:\\SomeDir";
inline constexpr std::string_view kCurrentDirArg = ".\\";
// Whether directories carry read-only, hidden and system attributes.
inline constexpr bool kHasSpecialAttributes = true;
// Whether the OS names files in UTF-16 (texts here carry them as WTF-8) rather
// than in bytes of its own.
inline constexpr bool kNamesAreUtf16 = true;
// Whether a path ending in a separator names what a final link leads to
// rather than the link: on Windows the separator changes nothing.
inline constexpr bool kTrailingSeparatorFollowsLinks = false;
// Whether removals through a directory handle held for a long time act on
// the directory it opened, wherever that has been moved since. Not taken
// for granted here: under Wine, where the build is tested, the server
// carries out a removal by the Linux path of the handle, which by then may
// lead elsewhere.
inline constexpr bool kHeldHandlesFollowMoves = false;
// Whether the file systems take a name in any case ("CVS" is "cvs").
inline constexpr bool kNamesIgnoreCase = true;
#else
inline constexpr char kPathSep = '/';
inline constexpr std::string_view kLineBreak = "\n";
inline constexpr std::string_view kLongPathPrefix = "";
inline constexpr std::string_view kOptionPrefixChars = "-";
#ifdef __APPLE__
inline constexpr std::string_view kPlatformTag = "[macOS 64-bit]";
#else
inline constexpr std::string_view kPlatformTag = "[Linux 64-bit]";
#endif
inline constexpr std::string_view kSampleDir = "/data/SomeDir";
inline constexpr std::string_view kCurrentDirArg = "./";
inline constexpr bool kHasSpecialAttributes = false;
inline constexpr bool kNamesAreUtf16 = false;
// POSIX path resolution follows a final link when a separator comes after it.
inline constexpr bool kTrailingSeparatorFollowsLinks = true;
// A descriptor stays on its directory, and the *at() calls act on it.
inline constexpr bool kHeldHandlesFollowMoves = true;
inline constexpr bool kNamesIgnoreCase = false;
#endif

}  // namespace platform
