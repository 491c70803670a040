// The removal run: lists the subdirectories of each directory the settings
// name, walks them deepest first and removes each one that is empty at its turn,
// reporting every attempt and a summary.
#pragma once

#include <cstdint>
#include <string>

#include "app/report.h"
#include "app/run_settings.h"

// Runs with `settings` and returns the run's counts.
RunCounts RemoveEmptyDirs(const RunSettings& settings);

// The exit code of a run that ended with `counts`: 1 when an attempt
// failed, else 0.
int RunExitCode(const RunCounts& counts);

// The same run, reading every directory again at its turn instead of
// relying on what the listing saw. Its report is the standard the faster
// RemoveEmptyDirs keeps to.
RunCounts RemoveEmptyDirsByReading(const RunSettings& settings);

// Files directly in Dir plus its immediate subdirectories.
int32_t CountDirEntries(const std::string& Dir);

// One removal attempt; true when Dir no longer exists afterwards. ErrMsg
// receives the message of an error raised during the attempt, else empty.
// With RemoveSpecialDirs, the read-only, hidden and system attributes are
// cleared first (and put back when the directory stays).
bool TryRemoveDir(const std::string& Dir, bool RemoveSpecialDirs, std::string& ErrMsg);
