// The tool's settings record: the run's settings and what the screens show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/engine/run_settings.h"

// The number of processors, bounded by kMinDefaultJobs and kMaxDefaultJobs.
int32_t DefaultJobs();

// What the command line gives: the settings of the run, and the texts the
// help and error screens are made from.
struct TAppParams : RunSettings {
  std::string ExeName;                   // file-name part of the program's own path, controls escaped
  std::string OptionsText;               // "Available options:" + line break + options table
  std::vector<std::string> UsageTokens;  // the usage line's options, "[-d]", "[-r=X]", ...
};

// The record before the command line is read: the run's defaults and the
// program's name, taken from `args` (entry 0 the program's path).
TAppParams InitAppParams(const std::vector<std::string>& args);

// The file-name part of a program path: everything after the last path
// separator of the platform (the whole text if none occurs).
std::string ExeNameFromPath(const std::string& path);

// Writes `text` without a line break.
void Write(const std::string& text);
