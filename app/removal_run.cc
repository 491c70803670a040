#include "app/removal_run.h"

#include <exception>

#include "app/app_params.h"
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

// Counts before it writes, so that the summary stays true when the write fails.
void ReportResult(bool outcome, const std::string& ErrMsg, RunCounts& counts) {
  if (outcome) {
    ++counts.Removed;
    WriteLine(" ... OK");
    return;
  }
  ++counts.Errors;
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

// A directory link whose target exists but cannot be searched shows no
// entries although its target may hold anything; removing the link would
// lose the way to that content, so it does not count as empty.
bool IsLinkToUnreadableTarget(const std::string& Dir) {
  const std::string longDir = AddLongPathPrefix(Dir);
  uint32_t attr = platform::GetAttributes(longDir);
  if (attr == platform::kInvalidAttributes || !(attr & platform::kAttrReparsePoint)) return false;
  return !CanSearchDir(Dir) && platform::GetDirIdentity(longDir).valid;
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
    const bool removed = !platform::IsExistingDir(longDir);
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
  RunCounts counts;
  std::string ErrMsg;
  StringList work;
  try {
    GetDirList(AppParams.Directory, work, true, AppParams.RecurseDepth);
    work.Sort();
    if (AppParams.RemoveMainDir) work.Insert(0, AppParams.Directory);
    counts.All = work.Count();
    for (int32_t i = counts.All - 1; i >= 0; --i) {
      const std::string& Dir = work[i];
      if (CountDirEntries(Dir) > 0) continue;
      if (IsLinkToUnreadableTarget(Dir)) continue;
      ++counts.Empty;
      Write("Removing directory: " + QuoteStr(Dir));
      platform::Out().FlushIfInteractive();
      bool outcome = TryRemoveDir(Dir, ErrMsg);
      ReportResult(outcome, ErrMsg, counts);
    }
  } catch (...) {
    work.Clear();
    WriteSummary(counts);
    throw;
  }
  work.Clear();
  WriteSummary(counts);
}
