#include "app/removal_run.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "app/app_params.h"
#include "app/listed_tree.h"
#include "app/removal_phase.h"
#include "app/run_order.h"
#include "app/status_line.h"
#include "app/tree_listing.h"
#include "fileutils/dir_enum.h"
#include "fileutils/text_utils.h"

namespace {

constexpr uint32_t kSpecialAttributes =
    platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;

// A preview separates its lines from the summary as a run separates its
// removals.
void WriteSummary(const RunCounts& counts, bool preview) {
  if (counts.Errors > 0) SetExitCode(1);
  if ((preview ? counts.Empty : counts.Removed) > 0) WriteLine();
  WriteLine("All directories: " + IntToText(counts.All));
  WriteLine("Empty directories: " + IntToText(counts.Empty));
  WriteLine("Removed directories: " + IntToText(counts.Removed));
  if (counts.Errors > 0) WriteLine("Errors: " + IntToText(counts.Errors));
}

// Runs a walk and writes the summary afterwards, also when the walk ends
// with an error, which then travels on.
template <typename Walk>
void RunWithSummary(Walk&& walk, bool preview = false) {
  RunCounts counts;
  try {
    walk(counts);
  } catch (...) {
    WriteSummary(counts, preview);
    throw;
  }
  WriteSummary(counts, preview);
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
void ReferenceWalk(const RunSettings& settings, RunCounts& counts) {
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
    Write(AttemptPiece(Dir));
    platform::Out().FlushIfInteractive();
    const bool outcome = TryRemoveDir(Dir, ErrMsg);
    ReportAttempt(Dir, outcome, ErrMsg, true, counts);
  }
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
  s.OneFileSystem = AppParams.OneFileSystem;
  return s;
}

// The run through handles: one listing into a tree of names, then every
// directory's turn in the run's order, each judged from what the listing and
// the run's own removals show, or from the disk where they cannot tell.
void HandleWalk(const RunSettings& settings, RunCounts& counts) {
  ListedTree tree(settings.Directory);
  {
    StatusLine status([&tree] { return int64_t{tree.Count()} - 1; });
    ListTree(tree, AddLongPathPrefix(settings.Directory), {settings.RecurseDepth, settings.ExcludeMasks, settings.Jobs, settings.OneFileSystem});
  }
  if (platform::Interrupted()) {
    counts.All = tree.Count() - 1 + (settings.RemoveMainDir ? 1 : 0);
    return;
  }
  tree.BuildChildren();
  std::vector<int32_t> order = SortedOrder(tree, settings.Jobs);
  if (settings.RemoveMainDir) order.insert(order.begin(), 0);
  counts.All = static_cast<int32_t>(order.size());
  std::reverse(order.begin(), order.end());
  RunRemovalPhase(tree, settings, order, counts);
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
  platform::CatchInterrupts();
  RunWithSummary([&](RunCounts& counts) { HandleWalk(settings, counts); }, settings.DryRun);
  platform::EndIfInterrupted();
}

void RemoveEmptyDirsByReading() {
  const RunSettings settings = SettingsFromAppParams();
  RunWithSummary([&](RunCounts& counts) { ReferenceWalk(settings, counts); });
}
