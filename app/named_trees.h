// Which of the directories named on the command line are cleaned as trees
// of their own.
#pragma once

#include <string>
#include <vector>

#include "app/rules.h"

// The directories of `named` (absolute paths, in the order given) that get a
// run of their own, in that order. Directories are told apart by identity,
// not by path: a directory named again (under any path) is cleaned once, at
// its first place; a directory inside another named directory (the other
// one's identity stands on its path) is cleaned by that directory's run, as
// any of its subdirectories, whichever of the two was named first.
std::vector<std::string> TreesToClean(const std::vector<std::string>& named);

// Whether `rules` exclude the own name of directory `dir` (the last
// component of its path). A root has no name and matches none.
bool OwnNameMatches(const std::string& dir, const Rules& rules);
