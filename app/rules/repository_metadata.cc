/*
 * Compares a name with a fixed table and returns the reason stored beside the matching entry.
 */
#include "app/rules/repository_metadata.h"

#include <array>
#include <utility>

#include "app/rules/marker_name.h"

KeepReason RepositoryMetadataName(std::string_view name) {
  // Every name starts with '.', '_' or 'C': most names are passed over at
  // their first byte.
  if (name.empty() || (name[0] != '.' && name[0] != '_' && name[0] != 'C' && name[0] != 'c'))
    return KeepReason::None;
  // The first-byte test above lets 'c' through so that "cvs" gets here where case is ignored. A
  // new entry starting with another byte must be added to that test too, or it is never reached.
  static constexpr std::array<std::pair<std::string_view, KeepReason>, 8> kNames = {{
      {".git", KeepReason::GitMetadata},
      {".hg", KeepReason::MercurialMetadata},
      {".svn", KeepReason::SubversionMetadata},
      {".bzr", KeepReason::BazaarMetadata},
      {"_darcs", KeepReason::DarcsMetadata},
      {"CVS", KeepReason::CvsMetadata},
      {".jj", KeepReason::JujutsuMetadata},
      {".pijul", KeepReason::PijulMetadata},
  }};
  for (const auto& [marker, reason] : kNames)
    if (IsMarkerName(name, marker)) return reason;
  return KeepReason::None;
}
