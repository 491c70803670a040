// The tool's command line: options, their validation, and the settings they
// give.
#pragma once

// Fills AppParams from the command line, or ends the process (help, version,
// home page, argument errors).
void ProcessParams();
