// Directory enumeration: long-path handling, the entry filters of a
// directory search, one-directory listings and the level-by-level walks.
//
// Paths handed to callers are in listing form (no long-path prefix); paths
// handed to the platform's directory search are in long-path form. Every
// routine only appends to the caller's list (GetDirList also sorts it) and
// reports nothing: what cannot be searched contributes no entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "fileutils/string_list.h"
#include "platform/platform.h"

using SearchEntry = platform::SearchEntry;

// Called with the running number of entries a search returned.
using TSearchEntryCallback = std::function<bool(int32_t EntryCount)>;
// Called with the number of directories listed so far and the last one.
using TDirFoundCallback = std::function<bool(int32_t DirCount, const std::string& LastDir)>;
// Called with the directory count, the file count, the 1-based index of the
// directory being listed and the last file found.
using TFileFoundCallback =
    std::function<bool(int32_t DirCount, int32_t FileCount, int32_t DirIndex, const std::string& LastFile)>;

// The platform's long-path prefix ("\\?\" on Windows; nothing on POSIX).
inline constexpr std::string_view LongPathPrefix = platform::kLongPathPrefix;

std::string AddLongPathPrefix(const std::string& Path);
std::string RemoveLongPathPrefix(const std::string& Path);

bool IsFileEntry(const SearchEntry& Entry, bool IncludeReparsePoints);
bool IsDirEntry(const SearchEntry& Entry, bool IncludeReparsePoints);

void ListFilesInDir(const std::string& Mask, const std::string& Dir, StringList& List,
                    bool IncludeReparsePoints);
void ListSubdirs(const std::string& SearchPath, StringList& List, bool IncludeReparsePoints,
                 const TSearchEntryCallback& OnEntry = nullptr);

void GetDirList(const std::string& Dir, StringList& List, bool IncludeReparsePoints, int32_t Depth,
                const TDirFoundCallback& OnDir = nullptr);
void GetFileList(const std::string& Mask, const std::string& Dir, StringList& List, int32_t Depth,
                 bool IncludeDirReparsePoints, bool IncludeFileReparsePoints,
                 const TDirFoundCallback& OnDir = nullptr, const TFileFoundCallback& OnFile = nullptr,
                 const TSearchEntryCallback& OnEntry = nullptr);

// Dir in long-path form without one trailing separator: the base that the
// walks search below.
std::string LongBase(const std::string& Dir);

// True when a directory search of `Dir` (listing form) can be opened.
bool CanSearchDir(const std::string& Dir);

// Whether Dir holds anything but "." and "..": the same answer as counting
// its files and subdirectories and comparing with 0, from one search that
// stops at the first entry.
bool DirHasEntries(const std::string& Dir);
