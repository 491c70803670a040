// What each operating system supplies to the shared buffered sink of
// standard output (platform-common.cc): one write call and one terminal test.
#pragma once

#include <string_view>

namespace platform {

// Writes all of `text` to the process's standard output now; throws
// OutputError when it cannot.
void WriteStdout(std::string_view text);
// Whether standard output is a terminal or console that a person watches.
bool StdoutIsTerminal();

}  // namespace platform
