// The settings of one run: made once from the command line, then handed
// down by reference and never changed. The defaults here are the tool's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/engine/execution_plan.h"
#include "platform/platform.h"

struct AcrossTrees;

inline constexpr int32_t kDefaultRecurseDepth = 500;
// The default number of worker threads is the number of processors, at least
// kMinDefaultJobs and at most kMaxDefaultJobs: measured on a 100,000-directory
// tree, 8 workers beat one per processor on 2 and 4 processors (the workers
// wait in the kernel), and past 16 they contend more than they gain.
inline constexpr int32_t kMinDefaultJobs = 8;
inline constexpr int32_t kMaxDefaultJobs = 16;
// The most worker threads -j/--jobs accepts.
inline constexpr int32_t kMaxJobs = 256;

struct RunSettings {
  // Every directory named, absolute, in the order given; Directory is the
  // first, and in a run the tree in hand.
  std::vector<std::string> Directories;
  std::string Directory;
  int32_t RecurseDepth = kDefaultRecurseDepth;  // levels below Directory that the run lists
  bool RemoveMainDir = false;
  bool RemoveSpecialDirs = true;
  bool DryRun = false;                    // list what would go, remove nothing
  std::vector<std::string> ExcludeMasks;  // directory names never entered nor removed
  // Worker threads, 1 to kMaxJobs; the command line's default is
  // DefaultJobs(), where the number of processors is asked once.
  int32_t Jobs = 1;
  // Jobs is the default: on a file system whose calls wait the run takes
  // more workers (see worker_growth.h).
  bool FollowLatency = false;
  // How the run executes, made from the above once a run (PlanRun); the
  // default is one thread.
  RunPlan Plan;
  platform::FileTime MinAge = -1;  // nanoseconds; directories modified more recently stay; -1: none
  bool FollowLinks = true;         // directory links are entered; else they are content
  bool OneFileSystem = false;      // directories on another file system are neither entered nor removed
  bool Protect = true;             // the built-in protections of load-bearing directories hold
  bool PreserveRoot = true;        // the system's root is refused when named
  std::vector<std::string> ExcludeIfPresent;  // a directory holding an entry of such a name is kept whole
  bool Json = false;                          // the report as JSON Lines
  bool Quiet = false;                         // only failed attempts and the summary
  // A directory holding only junk files (the built-in names and JunkMasks)
  // is emptied of them and removed.
  bool Junk = false;
  std::vector<std::string> JunkMasks;
  // Several trees: what the earlier trees of the run left for this one
  // (none when there is one tree).
  const AcrossTrees* Across = nullptr;
};
