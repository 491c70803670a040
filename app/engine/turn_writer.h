// The writer's part of the removal phase: each ended turn, in the run's
// order, counted and handed to the report. It runs on the writer's thread
// alone and reads what the turns stored.
#pragma once

#include <cstdint>
#include <vector>

#include "app/engine/listed_tree.h"
#include "app/engine/turn_taker.h"
#include "app/report/report.h"

class TurnWriter {
 public:
  TurnWriter(const ListedTree& tree, TurnTaker& turns, Report& report, bool dry_run)
      : tree_(tree), turns_(turns), report_(report), dry_run_(dry_run) {}

  // Counts the ended turn of `node` and hands it to the report; a kept
  // directory's turn shows nothing.
  void Hand(int32_t node, RunCounts& counts);

  // The counts of every turn of `order` that ended, its line written or not,
  // added to `before`: once the report has failed, the summary still tells
  // all that was done.
  RunCounts CountEnded(const std::vector<int32_t>& order, const RunCounts& before) const;

 private:
  // The junk files of node `i`, each on a line of its own before the
  // directory's.
  void HandFiles(int32_t i, RunCounts& counts);

  const ListedTree& tree_;
  TurnTaker& turns_;
  Report& report_;
  const bool dry_run_;
};
