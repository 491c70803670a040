// The tool's settings record, its defaults, and the routines that end the
// process with a message and an exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t DefaultRecurseDepth = 500;
// The default number of worker threads is the number of processors, at least
// kMinDefaultJobs and at most kMaxDefaultJobs: measured on a 100,000-directory
// tree, 8 workers beat one per processor on 2 and 4 processors (the workers
// wait in the kernel), and past 16 they contend more than they gain.
inline constexpr int32_t kMinDefaultJobs = 8;
inline constexpr int32_t kMaxDefaultJobs = 16;
// The most worker threads -j/--jobs accepts.
inline constexpr int32_t kMaxJobs = 256;
int32_t DefaultJobs();

struct TAppParams {
  std::string ExeName;                   // file-name part of the program's own path
  std::string OptionsText;               // "Available options:" + line break + options table
  int32_t RecurseDepth = 0;              // levels below Directory that the run lists
  std::string Directory;                 // absolute path of the directory to clean (the first one named)
  std::vector<std::string> Directories;  // every directory named, in the order given
  bool RemoveMainDir = false;
  bool RemoveSpecialDirs = false;
  bool DryRun = false;                    // -n: list what would go, remove nothing
  std::vector<std::string> ExcludeMasks;  // -x: directory names never entered nor removed
  int32_t Jobs = 1;                       // -j: worker threads of the run
  std::vector<std::string> UsageTokens;   // the usage line's options, "[-d]", "[-r=X]", ...
  bool Json = false;                      // --json: the report as JSON Lines
  bool Quiet = false;                     // -q: only failed attempts and the summary
  int32_t MinAgeSeconds = -1;             // --min-age: directories modified more recently stay; -1: none
  bool NoFollow = false;                  // --no-follow: directory links are content, never entered
  bool OneFileSystem = false;             // --one-file-system: stay on Directory's file system
};

// The one process-wide instance; empty until InitAppParams runs.
extern TAppParams AppParams;

void InitAppParams();

// The file-name part of a program path: everything after the last path
// separator of the platform (the whole text if none occurs).
std::string ExeNameFromPath(const std::string& path);

// The last entry of the process argument list (the program path when there
// are no arguments).
std::string LastParam();

// The process exit code in force: 0 until something sets it.
int ExitCode();
void SetExitCode(int code);

// Thrown to end the process with `code` once the output is written; the
// entry routine turns it into the process exit. Not an error: the top-level
// guard lets it pass.
struct ProcessExit {
  int code;
};

// Writes `msg` and a line break unless `msg` is empty, then ends the process
// with `code`.
[[noreturn]] void WriteMessageAndExit(const std::string& msg, int code);

// Writes `text` followed by the platform's line break to the output.
void WriteLine(const std::string& text = "");
// Writes `text` without a line break.
void Write(const std::string& text);
