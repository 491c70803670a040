// Shell completion scripts for bash, zsh, fish and PowerShell, made from the
// tool's option table, so that every option the help screen shows can be
// completed and none that it does not.
#pragma once

#include <string>
#include <vector>

#include "cmdline/cmdline_parser.h"

// The completion script of one shell for the visible options of group "main"
// among `options`. The scripts complete the commands "vacora" and
// "vacora.exe": option names (a value-taking one with its "="), and a
// directory for any other word.
std::string BashCompletion(const std::vector<TClpOption>& options);
std::string ZshCompletion(const std::vector<TClpOption>& options);
std::string FishCompletion(const std::vector<TClpOption>& options);
std::string PowerShellCompletion(const std::vector<TClpOption>& options);
