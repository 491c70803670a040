#include "app/engine/main_dir.h"

#include "platform/path_grammar.h"
#include "app/engine/listed_tree.h"

using platform::DirHandle;
using platform::EntryKind;
using platform::OsError;

DirHandle MainDir::Open(const std::string& path, bool removable, bool follow_links, OpenFailure& error) {
  error = {};
  parent_ = DirHandle::OpenParentOf(path, name_, parent_error_);
  // Without its parent (a root, or one that cannot be opened) the main
  // directory is still cleaned; its own removal is refused with the reason.
  if (!parent_.IsOpen()) return DirHandle::OpenPath(path, error.os);
  platform::FileId own;
  error.os = parent_.LookAtChild(name_, kind_, own);
  if (error.os == 0 && kind_ == EntryKind::Other) error.os = platform::NotDirectoryError();
  if (error.os != 0) {
    parent_error_ = error.os;
    parent_ = DirHandle();
    // Only a removal needs the entry; a directory whose parent cannot be
    // listed (Windows: traverse rights alone) is still cleaned by its path.
    if (removable || IsLink() || platform::IsNotFoundError(error.os)) return DirHandle();
    return DirHandle::OpenPath(path, error.os);
  }
  file_ = own.file;
  // "link/" names the directory the link leads to, which the OS does not
  // remove under that name.
  through_link_ = IsLink() && platform::kTrailingSeparatorFollowsLinks &&
                  platform::EndsWithSeparator(path, platform::kNativeStyle);
  if (IsLink() && !through_link_ && !follow_links) {
    left_alone_ = true;
    return DirHandle();
  }
  DirHandle h;
  if (IsLink()) {
    bool trusted = false;
    h = parent_.OpenTrustedLink(name_, own.file, trusted, error.os);
    if (!trusted) {
      untrusted_ = true;
      return DirHandle();
    }
  } else {
    h = parent_.OpenChild(name_, false, error.os);
  }
  if (!h.IsOpen()) return h;
  // What was opened is what stood at the name: the directory itself (a
  // link's target is checked by the open through it). A listing that gives
  // no file index (0: FAT on Windows) cannot tell.
  platform::FileId id;
  if (!IsLink() && own.file != 0 && !(h.Id(id) && id == own)) {
    error = OpenFailure::Changed();
    return DirHandle();
  }
  if (!removable) parent_ = DirHandle();
  return h;
}

platform::RemoveResult MainDir::Remove(bool clear_special) const {
  if (!parent_.IsOpen()) return {platform::RemoveStatus::Refused, parent_error_};
  if (through_link_) return {platform::RemoveStatus::Refused, platform::NotDirectoryError()};
  return parent_.RemoveChild(name_, kind_, file_, clear_special);
}

bool IsUntrustedNamedLink(const std::string& path) {
  std::string name;
  OsError error = 0;
  const DirHandle parent = DirHandle::OpenParentOf(path, name, error);
  if (!parent.IsOpen()) return false;
  EntryKind kind = EntryKind::Dir;
  platform::FileId id;
  if (parent.LookAtChild(name, kind, id) != 0 || kind != EntryKind::DirLink) return false;
  return !parent.TrustsLink(name, id.file);
}
