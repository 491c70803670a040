// The sinks a run's report writes to.
#pragma once

#include "app/report/report.h"

// Standard output, each write kept clear of a status line on the screen,
// and standard error.
ReportSinks StandardSinks();
