// The system's own directories and the user's own folders, known by their
// identity: the running system's /var, reached under whatever path (a bind
// mount, a link), never a directory that happens to be named var in a backup
// or an image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/rules/keep_reason.h"
#include "platform/platform.h"

class KnownDirectories {
 public:
  // Asks the OS for the directories and reads their identities, once.
  static KnownDirectories OfThisSystem();

  void Add(uint64_t volume, uint64_t file, KeepReason reason);
  // SystemDirectory, SystemLayout, UserFolder, or None.
  KeepReason Of(uint64_t volume, uint64_t file) const;
  // Whether a directory whose path has the names `names` (as
  // DirHandle::PathNames gives them) lies in one of the system's own
  // directories.
  bool InSystemDirectory(const std::vector<std::string>& names) const;

 private:
  struct Entry {
    uint64_t file, volume;
    KeepReason reason;
  };
  std::vector<Entry> entries_;                          // by file, then volume
  std::vector<std::vector<std::string>> system_paths_;  // the names on each system directory's own path
};
