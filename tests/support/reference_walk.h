// The reference walk: the removal run done the slow, plain way, which the
// tests hold the real run to. It lists the tree by paths (GetDirList), then
// takes the directories deepest first and reads each one again at its turn
// (GetFileList and GetDirList), removing it by its path when it is empty.
// Its report is the text report, and the real run gives the same bytes, exit
// code and end state on the trees the tests build.
//
// It follows the settings: the directory, the depth, -d, -k and the exclusion
// masks. A directory whose name matches a mask is neither listed nor
// entered and counts as content, so everything above it stays; a main
// directory of a matching name is cleaned but not removed; a directory link
// whose target is such a directory, or a directory below one (told by
// identity from what the walk finds there), is listed and kept, and not
// entered. It does not follow --min-age, --no-follow, --one-file-system,
// the preview, the quiet and JSON reports, several directories, or the
// rules that keep links of other owners and mount points apart: the tests
// compare the two runs only where it does.
#pragma once

#include <cstdint>
#include <string>

#include "app/report/report.h"
#include "app/engine/run_settings.h"

namespace testing_support {

// The reference walk over settings.Directory, report and summary included;
// returns its counts, which give the exit code as the real run's do.
RunCounts RemoveEmptyDirsByReading(const RunSettings& settings);

// Files directly in `dir` plus its immediate subdirectories.
int32_t CountDirEntries(const std::string& dir);

// One removal attempt by path; true when `dir` no longer exists afterwards.
// With RemoveSpecialDirs the read-only, hidden and system
// attributes are cleared first and put back when it stays. `err_msg` receives
// the reason of a failure, else it is empty.
bool TryRemoveDir(const std::string& dir, bool remove_special_dirs, std::string& err_msg);

}  // namespace testing_support
