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
using TDirFoundCallback = std::function<bool(int32_t dir_count, const std::string& last_dir)>;
// Called with the directory count, the file count, the 1-based index of the
// directory being listed and the last file found.
using TFileFoundCallback = std::function<bool(int32_t dir_count, int32_t file_count, int32_t dir_index,
                                              const std::string& last_file)>;

void ListFilesInDir(const std::string& mask, const std::string& dir, StringList& list,
                    bool include_reparse_points);
void ListSubdirs(const std::string& search_path, StringList& list, bool include_reparse_points,
                 const TSearchEntryCallback& on_entry = nullptr);

void GetDirList(const std::string& dir, StringList& list, bool include_reparse_points, int32_t depth,
                const TDirFoundCallback& on_dir = nullptr);
void GetFileList(const std::string& mask, const std::string& dir, StringList& list, int32_t depth,
                 bool include_dir_reparse_points, bool include_file_reparse_points,
                 const TDirFoundCallback& on_dir = nullptr, const TFileFoundCallback& on_file = nullptr,
                 const TSearchEntryCallback& on_entry = nullptr);

// True when a directory search of `dir` (listing form) can be opened.
bool CanSearchDir(const std::string& dir);

// Whether `dir` holds anything but "." and "..": the same answer as counting
// its files and subdirectories and comparing with 0, from one search that
// stops at the first entry.
bool DirHasEntries(const std::string& dir);
