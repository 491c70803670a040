#include "app/main_dir.h"

#include "app/listed_tree.h"

namespace {

using platform::DirHandle;
using platform::EntryKind;
using platform::OsError;

// The parent of the main directory and the main directory's name in it.
bool SplitParent(const std::string& path, std::string& parent, std::string& name) {
  std::string p = path;
  while (p.size() > 1 && p.back() == platform::kPathSep) p.pop_back();
  const size_t at = p.find_last_of(platform::kPathSep);
  if (at == std::string::npos || at + 1 >= p.size()) return false;
  name = p.substr(at + 1);
  parent = p.substr(0, at + 1);
  // Nothing above a drive root or the long-path prefix.
  return parent.size() > platform::kLongPathPrefix.size() && name != "." && name != "..";
}

}  // namespace

DirHandle MainDir::Open(const std::string& path, bool removable, OpenFailure& error) {
  error = {};
  std::string parent;
  if (!removable || !SplitParent(path, parent, name_)) return DirHandle::OpenPath(path, error.os);
  parent_ = DirHandle::OpenPath(parent, parent_error_);
  // Without its parent the main directory is still cleaned; its own
  // removal is refused with the reason.
  if (!parent_.IsOpen()) return DirHandle::OpenPath(path, error.os);
  platform::FileId own;
  error.os = parent_.LookAtChild(name_, kind_, own);
  if (error.os == 0 && kind_ == EntryKind::Other) error.os = platform::NotDirectoryError();
  if (error.os != 0) {
    parent_error_ = error.os;
    parent_ = DirHandle();
    return DirHandle();
  }
  file_ = own.file;
  // "link/" names the directory the link leads to, which the OS does not
  // remove under that name.
  through_link_ = IsLink() && platform::kTrailingSeparatorFollowsLinks && path.back() == platform::kPathSep;
  DirHandle h = parent_.OpenChild(name_, IsLink(), error.os);
  if (!h.IsOpen()) return h;
  // What was opened is what stood at the name: the directory itself, or
  // what the link that still stands there leads to.
  platform::FileId id;
  EntryKind again = EntryKind::Other;
  const bool same = IsLink() ? parent_.LookAtChild(name_, again, id) == 0 && again == kind_ && id == own
                             : h.Id(id) && id == own;
  if (!same) {
    error = OpenFailure::Changed();
    return DirHandle();
  }
  return h;
}

platform::RemoveResult MainDir::Remove(bool clear_special) const {
  if (!parent_.IsOpen()) return {platform::RemoveStatus::Refused, parent_error_};
  if (through_link_) return {platform::RemoveStatus::Refused, platform::NotDirectoryError()};
  return parent_.RemoveChild(name_, kind_, file_, clear_special);
}
