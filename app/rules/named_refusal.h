// A directory named on the command line that a protection keeps whole, or
// the system's root, is refused before anything is listed: a user who names
// a database's data directory rarely knows that it is one.
#pragma once

#include <optional>
#include <string>

// Why the directory at `path` (absolute) must not be cleaned, as the error
// screen says it; none when it may. `protect`: the built-in protections
// hold; `preserve_root`: the system's root is refused.
std::optional<std::string> RefusesNamedDirectory(const std::string& path, bool protect, bool preserve_root);
