// The report's wording that every form of the report shares: the reason
// given for a failed attempt, and the line for a listing that failed.
#pragma once

#include <string>

#include "app/engine/run_outcome.h"
#include "platform/platform.h"

// The reason given for a failed attempt: the OS's, or the run's.
std::string FailureText(const RunOutcome& outcome);
// The reason given for a junk file whose removal failed.
std::string FileFailureText(const RunOutcome& outcome);
// The reason given for a directory left because one of its junk files was.
inline constexpr char kJunkLeftText[] =
    "A file in the directory could not be removed, so the directory was left in place.";
// The OS's reason alone (none for 0).
std::string FailureText(platform::OsError error);

// The line on standard error for a directory whose listing failed; the
// OS's reason follows on a line of its own.
std::string ListingFailureLine(const std::string& path);
