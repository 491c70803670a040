// The main directory as the run first meets it, before the listing. The
// directory that holds it is opened then, and the main directory is opened
// from it and checked against the entry there: a directory link stands as
// what the link leads to only when the link is one the run trusts, and for
// a run that may remove it, its removal at the end acts through that parent
// on the entry the listing saw and never resolves the path again.
#pragma once

#include <cstdint>
#include <string>

#include "app/engine/run_outcome.h"
#include "platform/platform.h"

class MainDir {
 public:
  // Opens the main directory at `path` (as the user sees it); closed, with
  // `error` set, when that fails. With `removable`, the parent stays open
  // for Remove. Without `follow_links`, a link named as itself (no trailing
  // separator) is not opened: LeftAlone.
  platform::DirHandle Open(const std::string& path, bool removable, bool follow_links, OpenFailure& error);
  // Whether the main directory's entry is a directory link.
  bool IsLink() const { return kind_ == platform::EntryKind::DirLink; }
  // Whether the path names what a link leads to ("link/"), not the link.
  bool ThroughLink() const { return through_link_; }
  // Whether the main directory is a link the run leaves alone: neither
  // entered nor removed.
  bool LeftAlone() const { return left_alone_; }
  // Whether it is a link the run does not follow: another user's (see
  // platform::DirHandle::TrustsLink), or swapped while it was opened.
  bool Untrusted() const { return untrusted_; }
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
  bool left_alone_ = false;
  bool untrusted_ = false;
};

// Whether the named directory `path` is a directory link (or passes through
// one as its last component) that the run may not follow: another user's
// (see platform::DirHandle::TrustsLink).
bool IsUntrustedNamedLink(const std::string& path);
