#include "app/rules/named_refusal.h"

#include <string_view>
#include <vector>

#include "app/rules/bare_git_repository.h"
#include "app/rules/database_data.h"
#include "app/rules/keep_reason.h"
#include "app/rules/marker_name.h"
#include "app/rules/repository_metadata.h"
#include "fileutils/text_utils.h"
#include "platform/path_grammar.h"
#include "platform/platform.h"

namespace {

// Whether `path`, whose own name is `own_name`, is one of `dirs`: their
// identities are asked only where the names agree (on Windows an identity
// is an open, and nothing is to be opened before the listing that need
// not); what this passes over, the listing still keeps by identity.
bool IsOneOf(const std::string& path, std::string_view own_name, const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    if (!IsMarkerName(own_name, platform::LastName(dir, platform::kNativeStyle))) continue;
    platform::FileId named, known;
    if (platform::GetListingIdentity(path, named) && platform::GetListingIdentity(dir, known) &&
        named == known)
      return true;
  }
  return false;
}

// What the directory's content shows it to be: the marker names the
// content rules look for, asked of the OS before the directory is listed.
KeepReason KeptForContent(const std::string& path) {
  BareGitScan bare_git;
  DatabaseDataScan database;
  platform::ProbeEntries(path, {"HEAD", "objects", "refs", "PG_VERSION", "ibdata1", "mysql"},
                         [&](std::string_view name, platform::EntryKind kind) {
                           bare_git.See(name, kind);
                           database.See(name, kind);
                         });
  return bare_git.Found() ? KeepReason::BareGitRepository : database.Found();
}

}  // namespace

std::optional<std::string> RefusesNamedDirectory(const std::string& path, bool protect, bool preserve_root) {
  const auto refusal = [&](std::string_view what, std::string_view option) {
    return std::string(what) + ": " + QuoteStr(path) + ". Give " + std::string(option) + " to clean it.";
  };
  const std::string_view own_name = platform::LastName(path, platform::kNativeStyle);
  if (preserve_root && IsOneOf(path, own_name, platform::SystemRoots()))
    return refusal("Refusing to clean the system's root directory", "--no-preserve-root");
  if (!protect) return std::nullopt;
  KeepReason reason = IsOneOf(path, own_name, platform::SystemDirectories())
                          ? KeepReason::SystemDirectory
                          : RepositoryMetadataName(own_name);
  if (reason == KeepReason::None) reason = KeptForContent(path);
  if (reason == KeepReason::None) return std::nullopt;
  return refusal("Refusing to clean a protected directory (" + std::string(KeepReasonText(reason)) + ")",
                 "--no-protect");
}
