#include "app/engine/removal_run.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/across_trees.h"
#include "app/engine/handle_budget.h"
#include "app/engine/listed_tree.h"
#include "app/engine/named_trees.h"
#include "app/engine/main_dir.h"
#include "app/engine/removal_phase.h"
#include "app/report/report.h"
#include "app/report/report_sinks.h"
#include "app/engine/run_plan.h"
#include "app/engine/run_order.h"
#include "app/report/status_line.h"
#include "app/engine/tree_listing.h"
#include "platform/path_grammar.h"

namespace {

void WriteSummary(const RunCounts& counts, Report& report) {
  report.Summary({counts, platform::Interrupted()});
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

// Every directory whose listing failed, in the order of their paths, each
// an error of the run: what the listing found in it may not be all there is.
void ReportListingFailures(const ListedTree& tree, const std::vector<ListingFailure>& failures,
                           RunCounts& counts, Report& report) {
  std::vector<ListingFailureEvent> shown;
  shown.reserve(failures.size());
  for (const ListingFailure& f : failures) shown.push_back({tree.Path(f.node), f.error});
  std::sort(shown.begin(), shown.end(),
            [](const auto& a, const auto& b) { return platform::CompareTexts(a.path, b.path) < 0; });
  for (const ListingFailureEvent& e : shown) {
    ++counts.Errors;
    report.ListingFailed(e);
  }
}

// The directories a protection kept, each once, in the order of their paths.
void ReportKept(const ListedTree& tree, Report& report) {
  std::vector<std::pair<std::string, int32_t>> kept;
  for (int32_t i = 0; i < tree.Count(); ++i) {
    const TreeNode& n = tree.Node(i);
    if (n.reason != KeepReason::None) kept.emplace_back(tree.Path(i), i);
  }
  if (kept.empty()) return;
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    const int c = platform::CompareTexts(a.first, b.first);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  for (const auto& [path, i] : kept)
    report.Kept({path, tree.Node(i).kind == platform::EntryKind::DirLink, tree.Node(i).reason});
}

// Whether the masks exclude the main directory `dir` by its own name, as the
// listing of its parent shows it (on Windows its long name, whatever short
// 8.3 name or case the path gave).
bool OwnNameExcluded(const std::string& dir, const Rules& rules) {
  if (!rules.HasExclusions()) return false;
  std::string name, own;
  platform::OsError error = 0;
  const platform::DirHandle parent = platform::DirHandle::OpenParentOf(dir, name, error);
  return parent.IsOpen() && parent.ListedName(name, own) && rules.Excludes(own);
}

// A main directory that the run does not list: a link it does not trust,
// or another object put in its place since it was named; an error of the
// run, reported as a failed listing is.
void ReportRefusedMain(const std::string& path, bool untrusted, RunCounts& counts, Report& report) {
  ++counts.Errors;
  report.ListingFailed(
      {path, 0, untrusted ? ListingFailureKind::UntrustedLink : ListingFailureKind::Changed});
}

// The directories and links a preview of `tree` would remove.
void RecordWouldRemove(const ListedTree& tree, AcrossTrees& across) {
  for (int32_t i = 0; i < tree.Count(); ++i) {
    const TreeNode& n = tree.Node(i);
    const NodeState s = n.state.load(std::memory_order_acquire);
    if (s == NodeState::Removed || s == NodeState::Failed)
      across.would_remove.insert({tree.Volume(n.volume), n.file});
  }
}

// Before anything is removed: how young each directory of the trees after
// the first is, so that every tree is judged by the times it had then (an
// earlier tree's removals make the directories above them new).
void RecordAgesBefore(const std::vector<std::string>& trees, const RunSettings& settings, const Rules& rules,
                      AcrossTrees& across) {
  for (size_t k = 1; k < trees.size() && !platform::Interrupted(); ++k) {
    RunSettings look = settings;
    look.Directory = trees[k];
    look.DryRun = true;
    ListedTree tree(trees[k]);
    MainDir main;
    OpenFailure error;
    platform::DirHandle opened = main.Open(trees[k], false, settings.FollowLinks, error);
    if (!opened.IsOpen()) continue;
    HandleBudget handles(settings.Plan.HandleLimit, settings.Plan.MostWorkers);
    ListTree(tree, trees[k], look, rules, handles, std::move(opened), nullptr);
    for (int32_t i = 0; i < tree.Count(); ++i) {
      const TreeNode& n = tree.Node(i);
      across.young_before.emplace(AcrossTrees::Key{tree.Volume(n.volume), n.file},
                                  (n.flags & kTooYoung) != 0);
    }
  }
}

// The run through handles: one listing into a tree of names, then every
// directory's turn in the run's order, each judged from what the listing and
// the run's own removals show, or from the disk where they cannot tell.
void HandleWalk(const RunSettings& named, const Rules& rules, RunCounts& counts, Report& report,
                AcrossTrees* across) {
  RunSettings settings = named;
  ListedTree tree(settings.Directory);
  MainDir main;
  std::vector<ListingFailure> failures;
  // One budget of handles for the tree's listing and its removal phase.
  HandleBudget handles(settings.Plan.HandleLimit, settings.Plan.MostWorkers);
  ListingHandles held(handles, settings.Plan.HeldHandles);
  const std::string& main_dir = settings.Directory;
  OpenFailure error;
  // The main directory's own name as its parent lists it: an excluded one
  // is cleaned but never removed.
  if (settings.RemoveMainDir && OwnNameExcluded(main_dir, rules)) settings.RemoveMainDir = false;
  platform::DirHandle opened =
      main.Open(main_dir, settings.RemoveMainDir && !settings.DryRun, settings.FollowLinks, error);
  // A link named as itself under --no-follow is neither entered nor removed.
  if (main.LeftAlone()) return;
  if (across && settings.DryRun && opened.IsOpen()) {
    platform::FileId id;
    if (opened.Id(id) && across->WouldBeGone(id.volume, id.file)) {
      report.Gone({main_dir});
      return;
    }
  }
  if (platform::IsNotFoundError(error.os)) {
    // Gone since it was named (an earlier tree of the run may have removed
    // it through a link): nothing to clean, and nothing failed.
    report.Gone({main_dir});
    return;
  }
  if (main.Untrusted() || error.changed) {
    // Never listed through another way to its name: what stands there now
    // is not what the run may clean.
    ReportRefusedMain(main_dir, main.Untrusted(), counts, report);
    return;
  }
  {
    StatusLine status([&tree] { return StatusLine::ListingText(int64_t{tree.Count()} - 1); });
    failures = ListTree(tree, main_dir, settings, rules, handles, std::move(opened), &held);
  }
  ReportListingFailures(tree, failures, counts, report);
  if (platform::Interrupted()) {
    counts.All += tree.Count() - 1 + (settings.RemoveMainDir && !main.ThroughLink() ? 1 : 0);
    return;
  }
  tree.BuildChildren();
  std::vector<int32_t> order = RemovalOrder(tree, settings.Plan.WorkersNow());
  // "link/" names the directory the link leads to, elsewhere: cleaned, and
  // not removed under a name that is not its own.
  if (settings.RemoveMainDir && !main.ThroughLink()) order.insert(order.begin(), 0);
  counts.All += static_cast<int32_t>(order.size());
  std::reverse(order.begin(), order.end());
  // The phase's progress, where no report line shows each attempt on the
  // screen.
  std::atomic<int32_t> done{0};
  std::optional<StatusLine> progress;
  if (settings.Quiet || !platform::Out().IsInteractive()) {
    const int64_t total = static_cast<int64_t>(order.size());
    progress.emplace([&done, total, preview = settings.DryRun] {
      return StatusLine::RemovalText(preview, done.load(std::memory_order_relaxed), total);
    });
  }
  RunRemovalPhase(tree, main, settings, rules, order, counts, report, handles, held.Take(), &done);
  progress.reset();
  ReportKept(tree, report);
  if (across && settings.DryRun) RecordWouldRemove(tree, *across);
}

// Whether `dir` names a root ("/", "D:\", a share, a volume): no last name.
bool IsRoot(const std::string& dir) { return platform::LastName(dir, platform::kNativeStyle).empty(); }

}  // namespace

int RunExitCode(const RunCounts& counts) { return counts.Errors > 0 ? 1 : 0; }

RunCounts RemoveEmptyDirs(const RunSettings& settings) {
  const std::vector<std::string> trees = TreesToClean(settings.Directories);
  const std::unique_ptr<Report> report =
      settings.Json ? MakeJsonReport(StandardSinks(), settings.Quiet, settings.Junk)
                    : MakeTextReport(StandardSinks(), settings.DryRun, settings.Quiet, settings.Junk);
  // The masks are compiled once, for every tree of the run.
  const Rules rules(settings.ExcludeMasks, settings.OneFileSystem,
                    {settings.Protect, settings.ExcludeIfPresent},
                    settings.Junk ? std::optional<JunkFiles>(settings.JunkMasks) : std::nullopt,
                    {settings.FollowLinks, !settings.RemoveSpecialDirs, settings.MinAge});
  const RunPlan plan = PlanRun(settings);
  // The table of open handles is made as large as the run will fill before
  // the first thread starts: grown later, while another thread shares it,
  // each step waits for the kernel (some 20 ms, more than a small tree takes).
  if (plan.ReservedHandles > 0) platform::ReserveHandles(plan.ReservedHandles);
  platform::CatchInterrupts();
  // Each tree is listed and cleaned in its turn; one report, one summary.
  AcrossTrees across;
  AcrossTrees* const shared = trees.size() > 1 ? &across : nullptr;
  if (shared) {
    // By the identity a listing reads, which entries are compared with.
    for (const std::string& dir : trees) {
      platform::FileId id;
      if (platform::GetListingIdentity(dir, id)) across.named.insert({id.volume, id.file});
    }
  }
  if (shared && settings.MinAge >= 0) {
    RunSettings planned = settings;
    planned.Plan = plan;
    RecordAgesBefore(trees, planned, rules, across);
  }
  RunCounts totals;
  try {
    totals = RunWithSummary(
        [&](RunCounts& counts) {
          for (const std::string& dir : trees) {
            RunSettings tree = settings;
            tree.Directory = dir;
            tree.Across = shared;
            // The user named the directory, so masks apply below it; but an
            // exclusion never lets a directory of a matching name be removed.
            // A root has nothing above it to be removed from: never attempted.
            tree.RemoveMainDir = settings.RemoveMainDir && !OwnNameMatches(dir, rules) && !IsRoot(dir);
            // Each tree measures its own calls: the trees of a run may lie
            // on different file systems.
            tree.Plan = plan;
            WorkerGrowth growth(plan.Workers, plan.MostWorkers);
            if (growth.Measuring()) tree.Plan.Growth = &growth;
            HandleWalk(tree, rules, counts, *report, shared);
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
