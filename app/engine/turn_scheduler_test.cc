// The scheduler with a fake turn and no disk: every turn is taken once,
// after its children's; the report sees the turns exactly in the run's
// order whatever the shape and the number of workers, visits set aside
// while far ahead of the writer all come back, and a failed write stops the
// turns still to come with counts that tell what was done.
#include "app/engine/turn_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/run_order.h"
#include "tests/support/null_report.h"

namespace {

// A tree of `count` directories below the main one: each new directory's
// parent is picked by `parent_of` among those made before it.
template <typename ParentOf>
void Grow(ListedTree& tree, int32_t count, ParentOf&& parent_of) {
  for (int32_t k = 1; k <= count; ++k) {
    std::string name = "d";
    name += std::to_string(k);
    tree.AddChildren(parent_of(k), {{name, platform::EntryKind::Dir, 0}}, 0);
  }
  tree.BuildChildren();
}

// Node k's outcome: most are removed, some kept, some fail.
NodeState OutcomeOf(int32_t node) {
  if (node % 7 == 3) return NodeState::Kept;
  if (node % 11 == 5) return NodeState::Failed;
  return NodeState::Removed;
}

std::string ReasonOf(int32_t node) { return std::string("reason ").append(std::to_string(node)); }

// A line of the recording report.
std::string Line(const std::string& path, bool removed, const std::string& reason) {
  return removed ? path + " OK" : std::string(path).append(" FAILED ").append(reason);
}

class FakeTurns : public TurnTaker {
 public:
  explicit FakeTurns(const ListedTree& tree) : tree_(tree), taken_(tree.Count()) {}

  NodeState TakeInOrder(int32_t node, AttemptSignal& signal) override { return Take(node, signal); }
  FramePtr OpenFrame(int32_t, const FramePtr&) override { return nullptr; }
  void CloseFrame(const FramePtr&) override {}
  NodeState TakeInSubtree(int32_t node, const FramePtr&, const FramePtr&, AttemptSignal& signal) override {
    return Take(node, signal);
  }
  Failure FailureOf(int32_t node) override { return Failure::Unexpected(ReasonOf(node)); }
  bool Uncertain(int32_t node) override { return node % 2 == 0; }

  // The node whose turn waits `delay` before it ends.
  void SlowDown(int32_t node, std::chrono::milliseconds delay) {
    slow_ = node;
    delay_ = delay;
  }
  int32_t Taken(int32_t node) const { return taken_[node].load(); }
  bool ChildBeforeParent() const { return order_ok_.load(); }

 private:
  NodeState Take(int32_t node, AttemptSignal& signal) {
    taken_[node].fetch_add(1);
    for (const int32_t* c = tree_.ChildrenBegin(node); c != tree_.ChildrenEnd(node); ++c) {
      const NodeState s = tree_.Node(*c).state.load();
      if (s == NodeState::Waiting || s == NodeState::Attempting) order_ok_.store(false);
    }
    const NodeState outcome = OutcomeOf(node);
    if (outcome != NodeState::Kept) signal.Attempting(node);
    if (node == slow_) std::this_thread::sleep_for(delay_);
    return outcome;
  }

  const ListedTree& tree_;
  std::vector<std::atomic<int32_t>> taken_;
  std::atomic<bool> order_ok_{true};
  int32_t slow_ = -1;
  std::chrono::milliseconds delay_{0};
};

// Records what it is handed; the write numbered `fail_at` (from 0) throws.
class RecordingReport : public testing_support::NullReport {
 public:
  void AttemptStarted(const std::string& path) override {
    if (!started_.empty()) bad_piece = true;
    started_ = path;
  }
  void Attempted(const AttemptEvent& e) override {
    if (e.result == AttemptResult::WouldRemove) {
      Write(e.path + (e.uncertain ? " uncertain" : ""));
      return;
    }
    if (!started_.empty() && started_ != e.path) bad_piece = true;
    started_.clear();
    Write(Line(e.path, e.result == AttemptResult::Removed, e.failure.message));
  }

  int32_t fail_at = -1;
  std::vector<std::string> lines;
  bool bad_piece = false;  // a first piece not followed by its own attempt's end

 private:
  std::string started_;
  void Write(const std::string& line) {
    if (static_cast<int32_t>(lines.size()) == fail_at) throw std::runtime_error("write failed");
    lines.push_back(line);
  }
};

// The processing order of `tree`, as the run makes it.
std::vector<int32_t> ProcessingOrder(ListedTree& tree, bool with_main) {
  std::vector<int32_t> order = RemovalOrder(tree, 1);
  if (with_main) order.insert(order.begin(), 0);
  std::reverse(order.begin(), order.end());
  return order;
}

// The lines a report of `order` shows when every turn is taken.
std::vector<std::string> ExpectedLines(const ListedTree& tree, const std::vector<int32_t>& order,
                                       bool dry_run) {
  std::vector<std::string> lines;
  for (const int32_t n : order) {
    const NodeState s = OutcomeOf(n);
    if (s == NodeState::Kept) continue;
    if (dry_run)
      lines.push_back(tree.Path(n) + (n % 2 == 0 ? " uncertain" : ""));
    else
      lines.push_back(Line(tree.Path(n), s == NodeState::Removed, ReasonOf(n)));
  }
  return lines;
}

struct Shape {
  const char* name;
  int32_t count;
  int32_t (*parent_of)(int32_t k);
};

const Shape kShapes[] = {
    {"chain", 300, [](int32_t k) { return k - 1; }},
    {"wide", 2000, [](int32_t) { return 0; }},
    {"bushy", 5000, [](int32_t k) { return (k - 1) / 3; }},
    {"random", 5000,
     [](int32_t k) {
       static std::mt19937 rng(17);
       return static_cast<int32_t>(rng() % static_cast<uint32_t>(k));
     }},
    // Wider than the window of turns ahead of the writer.
    {"wider than the window", 3 * kTurnWindow, [](int32_t k) { return k <= 40 ? 0 : 1 + k % 40; }},
};

TEST(TurnScheduler, ReportsEveryTurnOnceInTheRunsOrder) {
  for (const Shape& shape : kShapes) {
    for (const int32_t jobs : {1, 2, 8}) {
      for (const bool with_main : {false, true}) {
        for (const bool dry_run : {false, true}) {
          SCOPED_TRACE(std::string(shape.name) + " -j" + std::to_string(jobs) + (with_main ? " main" : "") +
                       (dry_run ? " preview" : ""));
          ListedTree tree("M");
          Grow(tree, shape.count, shape.parent_of);
          const std::vector<int32_t> order = ProcessingOrder(tree, with_main);
          FakeTurns turns(tree);
          RecordingReport report;
          RunCounts counts;
          const ScheduleSettings settings{jobs, dry_run, with_main, jobs == 2, jobs == 2 && !dry_run};
          RunTurns(tree, order, settings, turns, counts, report);
          EXPECT_TRUE(report.lines == ExpectedLines(tree, order, dry_run));
          EXPECT_FALSE(report.bad_piece);
          EXPECT_TRUE(turns.ChildBeforeParent());
          int32_t once = 0;
          for (const int32_t n : order) once += turns.Taken(n) == 1;
          EXPECT_EQ(once, static_cast<int32_t>(order.size()));
          EXPECT_EQ(counts.Empty, static_cast<int32_t>(report.lines.size()));
        }
      }
    }
  }
}

// The first turn in the run's order is slow: the workers run ahead to the
// window's end and set the visits beyond it aside; all of them come back.
TEST(TurnScheduler, VisitsSetAsideAllComeBack) {
  ListedTree tree("M");
  Grow(tree, 2 * kTurnWindow, [](int32_t) { return 0; });
  const std::vector<int32_t> order = ProcessingOrder(tree, true);
  FakeTurns turns(tree);
  turns.SlowDown(order[0], std::chrono::milliseconds(200));
  RecordingReport report;
  RunCounts counts;
  RunTurns(tree, order, {8, false, true, false, false}, turns, counts, report);
  EXPECT_TRUE(report.lines == ExpectedLines(tree, order, false));
  for (const int32_t n : order) ASSERT_EQ(turns.Taken(n), 1) << tree.Path(n);
}

// After a failed write no turn starts that was not within the window of
// the writer then, and the counts tell every turn that ended.
TEST(TurnScheduler, FailedWriteStopsTheTurnsStillToCome) {
  for (const int32_t jobs : {1, 8}) {
    SCOPED_TRACE("-j" + std::to_string(jobs));
    ListedTree tree("M");
    Grow(tree, 3 * kTurnWindow, [](int32_t k) { return k <= 100 ? 0 : 1 + k % 100; });
    const std::vector<int32_t> order = ProcessingOrder(tree, false);
    FakeTurns turns(tree);
    RecordingReport report;
    report.fail_at = 10;
    RunCounts counts;
    EXPECT_THROW(RunTurns(tree, order, {jobs, false, false, false, false}, turns, counts, report),
                 std::runtime_error);
    int32_t fail_pos = -1;  // the position in the order of the turn whose write failed
    for (int32_t p = 0, written = 0; p < static_cast<int32_t>(order.size()); ++p) {
      if (OutcomeOf(order[p]) != NodeState::Kept && written++ == 10) {
        fail_pos = p;
        break;
      }
    }
    RunCounts ended;
    int32_t last_taken = -1;
    for (int32_t p = 0; p < static_cast<int32_t>(order.size()); ++p) {
      const int32_t n = order[p];
      if (!turns.Taken(n)) continue;
      last_taken = p;
      if (OutcomeOf(n) == NodeState::Kept) continue;
      ++ended.Empty;
      ++(OutcomeOf(n) == NodeState::Removed ? ended.Removed : ended.Errors);
    }
    // One after the other, nothing is taken after the failed write.
    EXPECT_LE(last_taken, jobs == 1 ? fail_pos : fail_pos + kTurnWindow);
    EXPECT_EQ(counts.Empty, ended.Empty);
    EXPECT_EQ(counts.Removed, ended.Removed);
    EXPECT_EQ(counts.Errors, ended.Errors);
    EXPECT_LT(ended.Empty, static_cast<int32_t>(order.size()) / 2);
  }
}

}  // namespace
