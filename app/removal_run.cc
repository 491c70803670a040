#include "app/removal_run.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/listed_tree.h"
#include "app/named_trees.h"
#include "app/main_dir.h"
#include "app/removal_phase.h"
#include "app/report_text.h"
#include "app/report.h"
#include "app/run_plan.h"
#include "app/run_order.h"
#include "app/status_line.h"
#include "app/tree_listing.h"
#include "fileutils/text_utils.h"

namespace {

void WriteSummary(const RunCounts& counts, Report& report) {
  report.Summary(counts, platform::Interrupted());
}

// Runs a walk and writes the summary afterwards, also when the walk ends
// with an error, which then travels on.
template <typename Walk>
RunCounts RunWithSummary(Walk&& walk, Report& report) {
  RunCounts counts;
  try {
    walk(counts);
  } catch (...) {
    WriteSummary(counts, report);
    throw;
  }
  WriteSummary(counts, report);
  return counts;
}

// Every directory whose listing failed, on standard error in the order of
// their paths, each an error of the run: what the listing found in it may
// not be all there is.
void ReportListingFailures(const ListedTree& tree, const std::vector<ListingFailure>& failures,
                           RunCounts& counts) {
  std::vector<std::pair<std::string, platform::OsError>> shown;
  shown.reserve(failures.size());
  for (const ListingFailure& f : failures) shown.emplace_back(tree.Path(f.node), f.error);
  std::sort(shown.begin(), shown.end(),
            [](const auto& a, const auto& b) { return platform::CompareTexts(a.first, b.first) < 0; });
  for (const auto& [path, error] : shown) {
    ++counts.Errors;
    std::string text = ListingFailureLine(path);
    text += platform::kLineBreak;
    const std::string reason = FailureText(error);
    if (!reason.empty()) text.append(reason).append(platform::kLineBreak);
    platform::WriteError(text);
  }
}

// The run through handles: one listing into a tree of names, then every
// directory's turn in the run's order, each judged from what the listing and
// the run's own removals show, or from the disk where they cannot tell.
void HandleWalk(const RunSettings& settings, const RunPlan& plan, const Rules& rules, RunCounts& counts,
                Report& report) {
  ListedTree tree(settings.Directory);
  MainDir main;
  std::vector<ListingFailure> failures;
  ListingHandles held(plan.HeldHandles);
  {
    StatusLine status([&tree] { return int64_t{tree.Count()} - 1; });
    const std::string& main_dir = settings.Directory;
    OpenFailure error;
    failures = ListTree(tree, main_dir, settings, rules,
                        main.Open(main_dir, settings.RemoveMainDir && !settings.DryRun, error), &held);
  }
  ReportListingFailures(tree, failures, counts);
  if (platform::Interrupted()) {
    counts.All += tree.Count() - 1 + (settings.RemoveMainDir ? 1 : 0);
    return;
  }
  tree.BuildChildren();
  std::vector<int32_t> order = RemovalOrder(tree, settings.Jobs);
  if (settings.RemoveMainDir) order.insert(order.begin(), 0);
  counts.All += static_cast<int32_t>(order.size());
  std::reverse(order.begin(), order.end());
  RunRemovalPhase(tree, main, settings, rules, order, counts, report, held.Take());
}

}  // namespace

int RunExitCode(const RunCounts& counts) { return counts.Errors > 0 ? 1 : 0; }

RunCounts RemoveEmptyDirs(const RunSettings& settings) {
  const std::vector<std::string> trees = TreesToClean(settings.Directories);
  const std::unique_ptr<Report> report =
      settings.Json ? MakeJsonReport(settings.Quiet) : MakeTextReport(settings.DryRun, settings.Quiet);
  // The masks are compiled once, for every tree of the run.
  const Rules rules(settings.ExcludeMasks, settings.OneFileSystem);
  const RunPlan plan = PlanRun(settings);
  // The table of open handles is made as large as the run will fill before
  // the first thread starts: grown later, while another thread shares it,
  // each step waits for the kernel (some 20 ms, more than a small tree takes).
  if (plan.ReservedHandles > 0) platform::ReserveHandles(plan.ReservedHandles);
  platform::CatchInterrupts();
  // Each tree is listed and cleaned in its turn; one report, one summary.
  RunCounts totals;
  try {
    totals = RunWithSummary(
        [&](RunCounts& counts) {
          for (const std::string& dir : trees) {
            RunSettings tree = settings;
            tree.Directory = dir;
            // The user named the directory, so masks apply below it; but an
            // exclusion never lets a directory of a matching name be removed.
            tree.RemoveMainDir = settings.RemoveMainDir && !OwnNameMatches(dir, rules);
            tree.Jobs = JobsForTree(tree, rules);
            HandleWalk(tree, plan, rules, counts, *report);
            if (platform::Interrupted()) break;
          }
        },
        *report);
  } catch (...) {
    // An interrupted run ends by the signal, also when its report failed.
    platform::EndIfInterrupted();
    throw;
  }
  platform::EndIfInterrupted();
  return totals;
}
