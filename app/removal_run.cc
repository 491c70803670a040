#include "app/removal_run.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/app_params.h"
#include "app/handle_budget.h"
#include "app/listed_tree.h"
#include "app/named_trees.h"
#include "app/main_dir.h"
#include "app/removal_phase.h"
#include "app/report.h"
#include "app/run_order.h"
#include "app/status_line.h"
#include "app/tree_listing.h"
#include "fileutils/dir_enum.h"
#include "fileutils/text_utils.h"

namespace {

// Handles the removal phase may open beside those the listing kept.
constexpr int32_t kRemovalRoom = 256;

constexpr uint32_t kSpecialAttributes =
    platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;

void WriteSummary(const RunCounts& counts, Report& report) {
  if (counts.Errors > 0) SetExitCode(1);
  report.Summary(counts, platform::Interrupted());
}

// Runs a walk and writes the summary afterwards, also when the walk ends
// with an error, which then travels on.
template <typename Walk>
void RunWithSummary(Walk&& walk, Report& report) {
  RunCounts counts;
  try {
    walk(counts);
  } catch (...) {
    WriteSummary(counts, report);
    throw;
  }
  WriteSummary(counts, report);
}

// A directory link whose target exists but cannot be searched shows no
// entries although its target may hold anything; removing the link would
// lose the way to that content, so it does not count as empty.
bool IsLinkToUnreadableTarget(const std::string& Dir) {
  const std::string longDir = AddLongPathPrefix(Dir);
  uint32_t attr = platform::GetAttributes(longDir);
  if (attr == platform::kInvalidAttributes || !(attr & platform::kAttrReparsePoint)) return false;
  return !CanSearchDir(Dir) && platform::GetDirIdentity(longDir).valid;
}

// The removal run that reads each directory at its turn.
void ReferenceWalk(const RunSettings& settings, RunCounts& counts, Report& report) {
  std::string ErrMsg;
  StringList work;
  GetDirList(settings.Directory, work, true, settings.RecurseDepth);
  work.Sort();
  if (settings.RemoveMainDir) work.Insert(0, settings.Directory);
  counts.All = work.Count();
  for (int32_t i = counts.All - 1; i >= 0; --i) {
    const std::string& Dir = work[i];
    if (CountDirEntries(Dir) > 0 || IsLinkToUnreadableTarget(Dir)) continue;
    ++counts.Empty;
    report.AttemptStarted(Dir);
    const bool outcome = TryRemoveDir(Dir, ErrMsg);
    ++(outcome ? counts.Removed : counts.Errors);
    report.AttemptEnded(Dir, false, outcome, ErrMsg);
  }
}

// Every directory whose listing failed, on standard error in the order of
// their paths, each an error of the run: what the listing found in it may
// not be all there is.
void ReportListingFailures(const ListedTree& tree, const std::vector<ListingFailure>& failures,
                           RunCounts& counts) {
  std::vector<std::pair<std::string, platform::OsError>> shown;
  shown.reserve(failures.size());
  for (const ListingFailure& f : failures) shown.emplace_back(tree.Path(f.node), f.error);
  std::sort(shown.begin(), shown.end(),
            [](const auto& a, const auto& b) { return platform::CompareTexts(a.first, b.first) < 0; });
  for (const auto& [path, error] : shown) {
    ++counts.Errors;
    std::string text = ListingFailureLine(path);
    text += platform::kLineBreak;
    const std::string reason = FailureText(error);
    if (!reason.empty()) text.append(reason).append(platform::kLineBreak);
    platform::WriteError(text);
  }
}

// A path as the user sees it: without the long-path form's prefix, which
// only the OS calls need ("\\?\UNC\server\share" is "\\server\share").
std::string ShownPath(const std::string& path) {
  const std::string_view prefix = platform::kLongPathPrefix;
  if (prefix.empty() || path.compare(0, prefix.size(), prefix) != 0) return path;
  const std::string rest = path.substr(prefix.size());
  const bool unc = rest.size() > 4 && (rest[0] | 0x20) == 'u' && (rest[1] | 0x20) == 'n' &&
                   (rest[2] | 0x20) == 'c' && rest[3] == platform::kPathSep;
  return unc ? std::string(2, platform::kPathSep) + rest.substr(4) : rest;
}

RunSettings SettingsFromAppParams() {
  RunSettings s;
  s.Directory = AppParams.Directory;
  s.RecurseDepth = AppParams.RecurseDepth;
  s.RemoveMainDir = AppParams.RemoveMainDir;
  s.RemoveSpecialDirs = AppParams.RemoveSpecialDirs;
  s.DryRun = AppParams.DryRun;
  s.ExcludeMasks = AppParams.ExcludeMasks;
  s.Jobs = std::max<int32_t>(AppParams.Jobs, 1);
  s.MinAge = AppParams.MinAgeSeconds < 0 ? -1 : platform::FileTime{AppParams.MinAgeSeconds} * 1000000000;
  s.FollowLinks = !AppParams.NoFollow;
  s.OneFileSystem = AppParams.OneFileSystem;
  return s;
}

// Every directory the command line named, in its order.
std::vector<std::string> NamedDirectories() {
  if (AppParams.Directories.empty()) return {AppParams.Directory};
  return AppParams.Directories;
}

// The run through handles: one listing into a tree of names, then every
// directory's turn in the run's order, each judged from what the listing and
// the run's own removals show, or from the disk where they cannot tell.
void HandleWalk(const RunSettings& settings, RunCounts& counts, Report& report) {
  ListedTree tree(ShownPath(settings.Directory));
  MainDir main;
  std::vector<ListingFailure> failures;
  // One thread lists and removes: the directories it read stay open for
  // their turns, as far as the handles the run may keep allow.
  const bool keep = settings.Jobs == 1 && platform::kHeldHandlesFollowMoves;
  ListingHandles held(keep ? HandleBudget(1).Size() - kRemovalRoom : 0);
  if (held.Capacity() > 0) platform::ReserveHandles(held.Capacity() + kRemovalRoom);
  {
    StatusLine status([&tree] { return int64_t{tree.Count()} - 1; });
    const std::string main_dir = AddLongPathPrefix(settings.Directory);
    platform::OsError error = 0;
    failures = ListTree(tree, main_dir,
                        {settings.RecurseDepth, settings.ExcludeMasks, settings.Jobs, settings.MinAge,
                         settings.FollowLinks, settings.OneFileSystem, &held},
                        main.Open(main_dir, settings.RemoveMainDir && !settings.DryRun, error));
  }
  ReportListingFailures(tree, failures, counts);
  if (platform::Interrupted()) {
    counts.All += tree.Count() - 1 + (settings.RemoveMainDir ? 1 : 0);
    return;
  }
  tree.BuildChildren();
  std::vector<int32_t> order = SortedOrder(tree, settings.Jobs);
  if (settings.RemoveMainDir) order.insert(order.begin(), 0);
  counts.All += static_cast<int32_t>(order.size());
  std::reverse(order.begin(), order.end());
  RunRemovalPhase(tree, main, settings, order, counts, report, held.Take());
}

}  // namespace

int32_t CountDirEntries(const std::string& Dir) {
  StringList list;
  GetFileList("*", Dir, list, 0, true, true);
  int32_t n = list.Count();
  list.Clear();
  GetDirList(Dir, list, true, 0);
  return n + list.Count();
}

bool TryRemoveDir(const std::string& Dir, std::string& ErrMsg) {
  ErrMsg.clear();
  try {
    const std::string longDir = AddLongPathPrefix(Dir);
    uint32_t original = platform::kInvalidAttributes;
    if (AppParams.RemoveSpecialDirs && platform::kHasSpecialAttributes) {
      uint32_t attr = platform::GetAttributes(longDir);
      if (attr != platform::kInvalidAttributes && (attr & kSpecialAttributes)) {
        platform::SetAttributes(longDir, attr & ~kSpecialAttributes);
        original = attr;
      }
    }
    const platform::OsError refused = platform::RemoveDir(longDir);
    // Only a directory known to be gone counts as removed: a query that
    // fails for another reason leaves it reported FAILED.
    const bool removed = platform::IsGoneDir(longDir);
    // The OS's reason for a refusal, or a word for a removal the OS claimed
    // that the disk does not show.
    if (!removed) ErrMsg = FailureText(refused ? refused : kStillThereError);
    // A directory that stays keeps the attributes it had.
    if (!removed && original != platform::kInvalidAttributes) platform::SetAttributes(longDir, original);
    return removed;
  } catch (const std::exception& e) {
    ErrMsg = e.what();
  } catch (...) {
    ErrMsg = "Unknown error";
  }
  return false;
}

void RemoveEmptyDirs() {
  const RunSettings settings = SettingsFromAppParams();
  const std::vector<std::string> trees = TreesToClean(NamedDirectories());
  const std::unique_ptr<Report> report =
      AppParams.Json ? MakeJsonReport(AppParams.Quiet) : MakeTextReport(settings.DryRun, AppParams.Quiet);
  platform::CatchInterrupts();
  // Each tree is listed and cleaned in its turn; one report, one summary.
  try {
    RunWithSummary(
        [&](RunCounts& counts) {
          for (const std::string& dir : trees) {
            RunSettings tree = settings;
            tree.Directory = dir;
            // The user named the directory, so masks apply below it; but an
            // exclusion never lets a directory of a matching name be removed.
            tree.RemoveMainDir = settings.RemoveMainDir && !OwnNameMatches(dir, settings.ExcludeMasks);
            HandleWalk(tree, counts, *report);
            if (platform::Interrupted()) break;
          }
        },
        *report);
  } catch (...) {
    // An interrupted run ends by the signal, also when its report failed.
    platform::EndIfInterrupted();
    throw;
  }
  platform::EndIfInterrupted();
}

void RemoveEmptyDirsByReading() {
  const RunSettings settings = SettingsFromAppParams();
  const std::unique_ptr<Report> report = MakeTextReport(false, false);
  RunWithSummary([&](RunCounts& counts) { ReferenceWalk(settings, counts, *report); }, *report);
}
