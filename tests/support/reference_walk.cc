#include "tests/support/reference_walk.h"

#include <exception>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/engine/run_settings.h"
#include "app/report/report.h"
#include "app/report/report_sinks.h"
#include "fileutils/dir_enum.h"
#include "platform/name_mask.h"
#include "platform/platform.h"
#include "tests/support/dir_identity.h"

namespace testing_support {
namespace {

using platform::kPathSep;
using IdKey = std::pair<uint64_t, uint64_t>;

constexpr uint32_t kSpecialAttributes =
    platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;

bool Excluded(const RunSettings& settings, std::string_view name) {
  for (const std::string& m : settings.ExcludeMasks)
    if (platform::NameMask(m).Matches(name)) return true;
  return false;
}

// Whether a name of `rel` (names below the main directory) is excluded.
bool AnyNameExcluded(const RunSettings& settings, std::string_view rel) {
  for (size_t i = 0; i < rel.size();) {
    size_t j = rel.find(kPathSep, i);
    if (j == std::string_view::npos) j = rel.size();
    if (j > i && Excluded(settings, rel.substr(i, j - i))) return true;
    i = j + 1;
  }
  return false;
}

bool IsLink(const std::string& dir) {
  const uint32_t attr = platform::GetAttributes(dir);
  return attr != platform::kInvalidAttributes && (attr & platform::kAttrReparsePoint) != 0;
}

// A directory link whose target exists but cannot be searched shows no
// entries although its target may hold anything; removing the link would
// lose the way to that content, so it does not count as empty.
bool IsLinkToUnreadableTarget(const std::string& dir) {
  return IsLink(dir) && !CanSearchDir(dir) && WholeIdentityOf(dir);
}

struct Work {
  StringList dirs;        // in the run's order, the main directory first when it may go
  std::set<size_t> kept;  // indexes of links that lead into what was excluded
};

// The directories below `base` (the main one, without a trailing
// separator) in sorted order that no name on their path below `base`
// excludes; the identities of the others go to `fenced`.
std::vector<std::string> UnexcludedDirs(const RunSettings& settings, const std::string& base,
                                        std::set<IdKey>& fenced) {
  StringList found;
  GetDirList(settings.Directory, found, true, settings.RecurseDepth);
  found.Sort();
  std::vector<std::string> listed;
  for (int32_t i = 0; i < found.Count(); ++i) {
    std::string_view rel = std::string_view(found[i]).substr(base.size());
    while (!rel.empty() && rel.front() == kPathSep) rel.remove_prefix(1);
    if (settings.ExcludeMasks.empty() || !AnyNameExcluded(settings, rel)) {
      listed.push_back(found[i]);
      continue;
    }
    if (const auto id = WholeIdentityOf(found[i])) fenced.insert({id->first.volume, id->first.file});
  }
  return listed;
}

// Every directory of the run: the listing without the excluded directories
// and what lies below them, nor what lies below a link into them.
Work ListWork(const RunSettings& settings) {
  const std::string& root = settings.Directory;
  std::string base = root;
  if (!base.empty() && base.back() == kPathSep) base.pop_back();
  std::set<IdKey> fenced;  // what the masks shut off
  const std::vector<std::string> listed = UnexcludedDirs(settings, base, fenced);
  Work w;
  std::string fence;  // the last link kept: nothing below it is entered
  for (const std::string& p : listed) {
    if (!fence.empty() && p.size() > fence.size() && p.compare(0, fence.size(), fence) == 0 &&
        p[fence.size()] == kPathSep)
      continue;
    fence.clear();
    if (!fenced.empty() && IsLink(p)) {
      const auto id = WholeIdentityOf(p);
      if (id && fenced.count({id->first.volume, id->first.file})) {
        fence = p;
        w.kept.insert(static_cast<size_t>(w.dirs.Count()));
      }
    }
    w.dirs.Add(p);
  }
  // The main directory goes last, unless its own name is an excluded one.
  std::string own = base;
  if (const size_t at = own.find_last_of(kPathSep); at != std::string::npos) own = own.substr(at + 1);
  if (settings.RemoveMainDir && (own.empty() || !Excluded(settings, own))) {
    w.dirs.Insert(0, root);
    std::set<size_t> shifted;
    for (size_t k : w.kept) shifted.insert(k + 1);
    w.kept.swap(shifted);
  }
  return w;
}

void ReferenceWalk(const RunSettings& settings, RunCounts& counts, Report& report) {
  const Work w = ListWork(settings);
  counts.All = w.dirs.Count();
  std::string err_msg;
  for (int32_t i = counts.All - 1; i >= 0; --i) {
    const std::string& dir = w.dirs[i];
    if (w.kept.count(static_cast<size_t>(i))) continue;
    // -k keeps a directory with a special attribute, and so what holds it.
    if (!settings.RemoveSpecialDirs && platform::kHasSpecialAttributes) {
      const uint32_t attr = platform::GetAttributes(dir);
      if (attr != platform::kInvalidAttributes && (attr & kSpecialAttributes)) continue;
    }
    if (CountDirEntries(dir) > 0 || IsLinkToUnreadableTarget(dir)) continue;
    ++counts.Empty;
    report.AttemptStarted(dir);
    const bool outcome = TryRemoveDir(dir, settings.RemoveSpecialDirs, err_msg);
    ++(outcome ? counts.Removed : counts.Errors);
    // The reference words its reasons itself: the report shows them as they are.
    AttemptEvent e;
    e.path = dir;
    e.result = outcome ? AttemptResult::Removed : AttemptResult::Failed;
    e.failure = Failure::Unexpected(err_msg);
    report.Attempted(e);
  }
}

void WriteSummary(const RunCounts& counts, Report& report) {
  report.Summary({counts, platform::Interrupted()});
}

}  // namespace

int32_t CountDirEntries(const std::string& dir) {
  StringList list;
  GetFileList("*", dir, list, 0, true, true);
  const int32_t n = list.Count();
  list.Clear();
  GetDirList(dir, list, true, 0);
  return n + list.Count();
}

bool TryRemoveDir(const std::string& dir, bool remove_special_dirs, std::string& err_msg) {
  err_msg.clear();
  try {
    uint32_t original = platform::kInvalidAttributes;
    if (remove_special_dirs && platform::kHasSpecialAttributes) {
      const uint32_t attr = platform::GetAttributes(dir);
      if (attr != platform::kInvalidAttributes && (attr & kSpecialAttributes)) {
        platform::SetAttributes(dir, attr & ~kSpecialAttributes);
        original = attr;
      }
    }
    const platform::OsError refused = platform::RemoveDir(dir);
    // Only a directory known to be gone counts as removed: a query that
    // fails for another reason leaves it reported FAILED.
    const bool removed = platform::IsGoneDir(dir);
    // The OS's reason for a refusal, or a word for a removal the OS claimed
    // that the disk does not show.
    if (!removed)
      err_msg =
          refused ? platform::OsErrorMessage(refused) : "The directory is still there after its removal.";
    // A directory that stays keeps the attributes it had.
    if (!removed && original != platform::kInvalidAttributes) platform::SetAttributes(dir, original);
    return removed;
  } catch (const std::exception& e) {
    err_msg = e.what();
  } catch (...) {
    err_msg = "Unknown error";
  }
  return false;
}

RunCounts RemoveEmptyDirsByReading(const RunSettings& settings) {
  const std::unique_ptr<Report> report = MakeTextReport(StandardSinks(), false, false);
  RunCounts counts;
  try {
    ReferenceWalk(settings, counts, *report);
  } catch (...) {
    WriteSummary(counts, *report);
    throw;
  }
  WriteSummary(counts, *report);
  return counts;
}

}  // namespace testing_support
