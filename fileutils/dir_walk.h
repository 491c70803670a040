// The level-by-level walk below a directory that GetDirList, GetFileList and
// the removal run share. The caller's sink stores what is found; the walk
// asks it for the paths of the directories it goes on to search.
#pragma once

#include <cstdint>
#include <string>

#include "fileutils/dir_enum.h"

class DirWalkSink {
 public:
  virtual ~DirWalkSink() = default;
  // A subdirectory found while searching record `parent` (-1: the start
  // directory); `path` is in the form the search used (long-path form).
  // Stores it, sets `record` to its index, and returns false to stop the walk.
  virtual bool Found(const std::string& path, uint32_t attr, int32_t parent, int32_t& record) = 0;
  // The listing form of a stored record.
  virtual std::string PathOf(int32_t record) const = 0;
  // Record `record` (-1: the start directory) was searched; `entries` counts
  // everything in it but "." and "..". Not called when the search could not
  // be opened or was stopped early.
  virtual void Searched(int32_t /*record*/, int32_t /*entries*/) {}
};

// Walks levels 1 to Depth (at least 1) below `base`, the start directory in
// long-path form without a trailing separator. Directories for which
// IsDirEntry holds are searched in turn; a directory link whose target is the
// directory being listed or one of its ancestors on the walked path is
// reported but not entered, so link cycles end. Returns false when the sink
// stopped the walk.
bool WalkDirTree(const std::string& base, DirWalkSink& sink, bool IncludeReparsePoints, int32_t Depth,
                 const TSearchEntryCallback& OnEntry);
