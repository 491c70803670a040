/*
 * Sets one bit per marker of the right kind, so order and repeats don't matter: 1 | 2 | 4 makes 7.
 */
#include "app/rules/bare_git_repository.h"

#include "app/rules/marker_name.h"

void BareGitScan::See(std::string_view name, platform::EntryKind kind) {
  if (kind == platform::EntryKind::Other) {
    if (IsMarkerName(name, "HEAD")) seen_ |= 1;
  } else if (kind == platform::EntryKind::Dir) {
    if (IsMarkerName(name, "objects")) seen_ |= 2;
    if (IsMarkerName(name, "refs")) seen_ |= 4;
  }
}
