// The report's wording that every form of the report shares: the reason
// given for a failed attempt, and the line for a listing that failed.
#pragma once

#include <string>

#include "app/run_outcome.h"
#include "platform/platform.h"

// The reason given for a failed attempt: the OS's, or the run's.
std::string FailureText(const RunOutcome& outcome);
// The OS's reason alone (none for 0).
std::string FailureText(platform::OsError error);

// The line on standard error for a directory whose listing failed; the
// OS's reason follows on a line of its own.
std::string ListingFailureLine(const std::string& path);
