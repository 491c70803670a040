// The main directory as the run first meets it, before the listing. For a
// run that may remove it, the directory that holds it is opened then and
// kept, and the main directory is opened from it and checked against the
// entry there, so that its removal at the end acts through that parent on
// the entry the listing saw and never resolves the path again.
#pragma once

#include <cstdint>
#include <string>

#include "app/run_outcome.h"
#include "platform/platform.h"

class MainDir {
 public:
  // Opens the main directory at `path` (the form the OS takes); closed, with
  // `error` set, when that fails. With `removable`, from its parent.
  platform::DirHandle Open(const std::string& path, bool removable, OpenFailure& error);
  // Whether the main directory's entry is a directory link.
  bool IsLink() const { return kind_ == platform::EntryKind::DirLink; }
  // Removes the main directory from the parent Open held, when what stands
  // at its name is still what stood there then.
  platform::RemoveResult Remove(bool clear_special) const;

 private:
  platform::DirHandle parent_;
  platform::OsError parent_error_ = 0;  // why there is no parent to remove it from
  std::string name_;
  platform::EntryKind kind_ = platform::EntryKind::Dir;
  uint64_t file_ = 0;          // the entry's own file index
  bool through_link_ = false;  // named as the directory a link leads to
};
