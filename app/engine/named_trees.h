// Which of the directories named on the command line are cleaned as trees
// of their own.
#pragma once

#include <string>
#include <vector>

#include "app/rules/rules.h"

// The directories of `named` (absolute paths, in the order given) that get a
// run of their own, in the order of their runs. Directories are told apart
// by identity, not by path: a directory named again (under any path) is
// cleaned once, at its first place, under its own path where one of its
// names is not a link named as itself. A directory inside another named
// directory (the other one's identity stands on its path, or above it as
// the OS resolves it) is a tree of its own, run before the outer one, which
// keeps it as content; but a link named as itself whose target lies inside
// another named directory is that directory's, and of directories that lie
// inside each other through links the first named gets the run.
std::vector<std::string> TreesToClean(const std::vector<std::string>& named);

// Whether `rules` exclude the own name of directory `dir` (the last
// component of its path). A root has no name and matches none.
bool OwnNameMatches(const std::string& dir, const Rules& rules);
