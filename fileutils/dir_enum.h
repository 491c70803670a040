// Directory enumeration: one-directory listings and the level-by-level walks
// (the long-path helpers and the entry filters are in dir_search.h).
//
// Paths handed to callers are in listing form (no long-path prefix); paths
// handed to the platform's directory search are in long-path form. Every
// routine only appends to the caller's list (GetDirList also sorts it) and
// reports nothing: what cannot be searched contributes no entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "fileutils/dir_search.h"
#include "fileutils/string_list.h"

// Called with the number of directories listed so far and the last one.
using TDirFoundCallback = std::function<bool(int32_t DirCount, const std::string& LastDir)>;
// Called with the directory count, the file count, the 1-based index of the
// directory being listed and the last file found.
using TFileFoundCallback =
    std::function<bool(int32_t DirCount, int32_t FileCount, int32_t DirIndex, const std::string& LastFile)>;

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

// True when a directory search of `Dir` (listing form) can be opened.
bool CanSearchDir(const std::string& Dir);

// Whether Dir holds anything but "." and "..": the same answer as counting
// its files and subdirectories and comparing with 0, from one search that
// stops at the first entry.
bool DirHasEntries(const std::string& Dir);
