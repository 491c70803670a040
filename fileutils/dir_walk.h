// The level-by-level walk below a directory that GetDirList, GetFileList and
// ListSubdirs share. The caller's sink stores what is found, in the form of
// path it asks for; the walk asks it for the paths of the directories it
// goes on to search.
#pragma once

#include <cstdint>
#include <string>

#include "fileutils/dir_search.h"

class DirWalkSink {
 public:
  // The form of the paths the walk hands over and asks back: the listing
  // form, or the form of the start directory as the walk was given it.
  enum class Form { Listing, AsSearched };

  virtual ~DirWalkSink() = default;
  virtual Form PathForm() const { return Form::Listing; }
  // A subdirectory found while searching record `parent` (-1: the start
  // directory); `path` is in the sink's form. Stores it, sets `record` to
  // its index, and returns false to stop the walk.
  virtual bool Found(const std::string& path, uint32_t attr, int32_t parent, int32_t& record) = 0;
  // The path of a stored record, as Found received it.
  virtual std::string PathOf(int32_t record) const = 0;
  // Record `record` (-1: the start directory) was searched; `entries` counts
  // everything in it but "." and "..". Not called when the search could not
  // be opened or was stopped early.
  virtual void Searched(int32_t /*record*/, int32_t /*entries*/) {}
};

// Walks levels 1 to Depth (at least 1) below `start`, the start directory in
// the form its search takes (long-path form for the walks of the
// enumeration) without a trailing separator. A sink of the listing form gets
// `start` without the long-path prefix and the names found below it; the
// walk puts the prefix back only where it calls the platform. Directories
// for which IsDirEntry holds are searched in turn; a directory link whose
// target is the directory being listed or one of its ancestors on the
// walked path is reported but not entered, so link cycles end. Returns false
// when the sink stopped the walk.
bool WalkDirTree(const std::string& start, DirWalkSink& sink, bool include_reparse_points, int32_t depth,
                 const TSearchEntryCallback& on_entry);
