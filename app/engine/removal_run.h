// The removal run: lists the subdirectories of each directory the settings
// name, walks them deepest first and removes each one that is empty at its turn,
// reporting every attempt and a summary.
#pragma once

#include "app/report/report.h"
#include "app/engine/run_settings.h"

// Runs with `settings` and returns the run's counts.
RunCounts RemoveEmptyDirs(const RunSettings& settings);

// The exit code of a run that ended with `counts`: 1 when an attempt
// failed, else 0.
int RunExitCode(const RunCounts& counts);
