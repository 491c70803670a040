#include "app/removal_run.h"

#include <exception>

#include "app/app_params.h"
#include "app/listed_tree.h"
#include "fileutils/dir_enum.h"
#include "fileutils/text_utils.h"

namespace {

constexpr uint32_t kSpecialAttributes =
    platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;

struct RunCounts {
  int32_t All = 0;
  int32_t Empty = 0;
  int32_t Removed = 0;
  int32_t Errors = 0;
};

std::string AttemptPiece(const std::string& Dir) { return "Removing directory: " + QuoteStr(Dir); }

// Counts before it writes, so that the summary stays true when the write
// fails. `piece` is the attempt's first piece when it is not written yet.
void ReportResult(bool outcome, const std::string& ErrMsg, RunCounts& counts, const std::string& piece = "") {
  ++(outcome ? counts.Removed : counts.Errors);
  if (!piece.empty()) Write(piece);
  if (outcome) {
    WriteLine(" ... OK");
    return;
  }
  WriteLine(" ... FAILED");
  if (!ErrMsg.empty()) WriteLine(ErrMsg);
}

void WriteSummary(const RunCounts& counts) {
  if (counts.Errors > 0) SetExitCode(1);
  if (counts.Removed > 0) WriteLine();
  WriteLine("All directories: " + IntToText(counts.All));
  WriteLine("Empty directories: " + IntToText(counts.Empty));
  WriteLine("Removed directories: " + IntToText(counts.Removed));
  if (counts.Errors > 0) WriteLine("Errors: " + IntToText(counts.Errors));
}

// Runs a walk and writes the summary afterwards, also when the walk ends
// with an error, which then travels on.
template <typename Walk>
void RunWithSummary(Walk&& walk) {
  RunCounts counts;
  try {
    walk(counts);
  } catch (...) {
    WriteSummary(counts);
    throw;
  }
  WriteSummary(counts);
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

// Whether the directory counts as empty at its turn, read from the disk.
bool IsEmptyNow(const std::string& Dir) { return !DirHasEntries(Dir) && !IsLinkToUnreadableTarget(Dir); }

// The removal run that reads each directory at its turn.
void ReferenceWalk(RunCounts& counts) {
  std::string ErrMsg;
  StringList work;
  GetDirList(AppParams.Directory, work, true, AppParams.RecurseDepth);
  work.Sort();
  if (AppParams.RemoveMainDir) work.Insert(0, AppParams.Directory);
  counts.All = work.Count();
  for (int32_t i = counts.All - 1; i >= 0; --i) {
    const std::string& Dir = work[i];
    if (CountDirEntries(Dir) > 0 || IsLinkToUnreadableTarget(Dir)) continue;
    ++counts.Empty;
    Write(AttemptPiece(Dir));
    platform::Out().FlushIfInteractive();
    bool outcome = TryRemoveDir(Dir, ErrMsg);
    ReportResult(outcome, ErrMsg, counts);
  }
}

// The removal run that knows each listed directory's content from the one
// listing and keeps it up to date with its own removals, so that it reads a
// directory again only where the listing did not search it, and for links,
// whose removal no OS refuses. Whenever the OS does not confirm a removal,
// the directory is judged again from the disk exactly as the reference walk
// would judge it; so the report is the reference walk's whenever nothing
// else changes the tree meanwhile. When a person watches the output, each
// directory is read before its line shows.
void ListedWalk(RunCounts& counts) {
  ListedTree tree(AppParams.Directory, AppParams.RecurseDepth);
  std::vector<int32_t> order = tree.SortedSubdirs();
  if (AppParams.RemoveMainDir) order.insert(order.begin(), 0);
  counts.All = static_cast<int32_t>(order.size());
  const bool watched = platform::Out().IsInteractive();
  const bool clears_attributes = AppParams.RemoveSpecialDirs && platform::kHasSpecialAttributes;
  std::string ErrMsg;
  for (int32_t i = counts.All - 1; i >= 0; --i) {
    const int32_t r = order[i];
    const std::string Dir(tree.Path(r));
    // The OS removes a link whatever its target holds, so a link is always
    // judged from the disk at its turn; so is what the listing did not search.
    const bool known = tree.Searched(r) && !tree.IsLink(r);
    if (known && tree.Remaining(r) > 0) continue;
    if ((watched || !known) && !IsEmptyNow(Dir)) continue;
    ++counts.Empty;
    if (watched) {
      Write(AttemptPiece(Dir));
      platform::Out().FlushIfInteractive();
    }
    bool outcome;
    ErrMsg.clear();
    // One removal call serves where there are no attributes to clear first.
    const bool plain = r != 0 && !(clears_attributes && (tree.Attr(r) & kSpecialAttributes));
    if (plain && platform::RemoveListedDir(AddLongPathPrefix(Dir), tree.IsLink(r)) != platform::RemoveOutcome::Refused) {
      outcome = true;
    } else {
      if (!watched && known && !IsEmptyNow(Dir)) {
        --counts.Empty;  // not empty after all: skipped, as the reference walk would
        continue;
      }
      outcome = TryRemoveDir(Dir, ErrMsg);
    }
    if (outcome) tree.ChildRemoved(tree.Parent(r));
    ReportResult(outcome, ErrMsg, counts, watched ? std::string() : AttemptPiece(Dir));
  }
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
    platform::RemoveDir(longDir);
    // Only a directory known to be gone counts as removed: a query that
    // fails for another reason leaves it reported FAILED.
    const bool removed = platform::IsGoneDir(longDir);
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

void RemoveEmptyDirs() { RunWithSummary(ListedWalk); }

void RemoveEmptyDirsByReading() { RunWithSummary(ReferenceWalk); }
