/*
 * Builds a table of directory identities, sorted by file and then volume, and answers lookups in
 * it by binary search. Beside it stand the names on the system directories' paths, which tell
 * whether a path lies below one of them, something the identity table cannot answer.
 */
#include "app/rules/known_directories.h"

#include <algorithm>
#include <string>

KnownDirectories KnownDirectories::OfThisSystem() {
  KnownDirectories known;
  // Each identity as the listing reads one: from the open directory.
  const auto add = [&](const std::vector<std::string>& paths, KeepReason reason) {
    // A path whose identity cannot be read is left out, without an error.
    for (const std::string& p : paths) {
      platform::FileId id;
      if (platform::GetListingIdentity(p, id)) known.Add(id.volume, id.file, reason);
    }
  };
  const std::vector<std::string> system = platform::SystemDirectories();
  add(system, KeepReason::SystemDirectory);
  for (const std::string& p : system) {
    platform::OsError error = 0;
    const platform::DirHandle dir = platform::DirHandle::OpenPath(p, error);
    std::vector<std::string> names;
    // An empty list is dropped because InSystemDirectory would take it as the start of every path.
    if (dir.IsOpen() && dir.PathNames(names) && !names.empty())
      known.system_paths_.push_back(std::move(names));
  }
  add(platform::SystemLayoutDirectories(), KeepReason::SystemLayout);
  add(platform::UserFolders(), KeepReason::UserFolder);
  return known;
}

void KnownDirectories::Add(uint64_t volume, uint64_t file, KeepReason reason) {
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), Entry{file, volume, reason},
                                   [](const Entry& a, const Entry& b) {
                                     return a.file != b.file ? a.file < b.file : a.volume < b.volume;
                                   });
  // A directory known twice keeps its first, stronger reason.
  if (at != entries_.end() && at->file == file && at->volume == volume) return;
  entries_.insert(at, {file, volume, reason});
}

KeepReason KnownDirectories::Of(uint64_t volume, uint64_t file) const {
  // The search goes by file alone, so the loop walks the entries sharing that number until the
  // volume agrees too.
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), file,
                                   [](const Entry& e, uint64_t f) { return e.file < f; });
  for (auto it = at; it != entries_.end() && it->file == file; ++it)
    if (it->volume == volume) return it->reason;
  return KeepReason::None;
}

bool KnownDirectories::InSystemDirectory(const std::vector<std::string>& names) const {
  // Whole names are compared: {usr} covers {usr} and {usr, lib}, not {usr2}. The size test keeps
  // std::equal from reading past the end of `names`.
  return std::any_of(system_paths_.begin(), system_paths_.end(), [&](const std::vector<std::string>& dir) {
    return names.size() >= dir.size() && std::equal(dir.begin(), dir.end(), names.begin());
  });
}
