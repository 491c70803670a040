// The report's wording that every form of the report shares: the reason
// given for a failed attempt, and the lines for a listing that failed.
#pragma once

#include <string>

#include "app/report/report_events.h"

// The reason given for the failed attempt on a `subject`: the OS's, or the
// run's; empty when there is none.
std::string FailureText(const Failure& failure, Subject subject);

// The line for a directory whose listing failed.
std::string ListingFailureLine(const std::string& path);
// The reason given for a failed listing: the OS's, or the run's when it
// refused the directory; empty when there is none.
std::string ListingFailureText(const ListingFailureEvent& event);
// What standard error tells of a failed listing: its line, then its reason
// on a line of its own when it has one; each line ends with the platform's
// line break.
std::string ListingFailureLines(const ListingFailureEvent& event);

// What standard error tells of a gone named directory: one line, ending
// with the platform's line break.
std::string GoneLine(const GoneEvent& event);
