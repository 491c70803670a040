// The writer on its own, driven by fake workers on a thread of their own:
// whatever order the turns end in, the report gets them in the run's order;
// the writer tells its position before it waits (a turn held for the writer
// ends only once the writer has reached it), takes the turn left to it
// itself, stops waiting once the workers are done, and shows the first
// piece of the turn it waits for.
#include "app/engine/turn_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/turn_plan.h"
#include "tests/support/null_report.h"

namespace {

using platform::EntryKind;

constexpr uint16_t kDir = kEntered | kOpened;

// M/a/{x, y/deep}, M/d a link whose target cannot be told (its turn waits
// for the writer to reach it, and every later turn for the writer to pass
// it), then M/q0..q9.
struct Fixture {
  Fixture() : tree("M") {
    const uint16_t volume = tree.VolumeIndex(7);
    tree.Node(0).flags |= kDir;
    uint64_t file = 10;
    auto add = [&](int32_t parent, const std::string& name, EntryKind kind, uint16_t flags) {
      const int32_t i = tree.AddChildren(parent, {{name, kind, file}}, volume);
      tree.Node(i).flags |= flags;
      tree.Node(i).file = file++;
      return i;
    };
    const int32_t a = add(0, "a", EntryKind::Dir, kDir);
    const int32_t x = add(a, "x", EntryKind::Dir, kDir);
    const int32_t y = add(a, "y", EntryKind::Dir, kDir);
    const int32_t deep = add(y, "deep", EntryKind::Dir, kDir);
    link = add(0, "d", EntryKind::DirLink, kApart);
    order = {x, deep, y, a, link};
    for (int k = 0; k < 10; ++k)
      order.push_back(add(0, std::string("q").append(std::to_string(k)), EntryKind::Dir, kDir));
    tree.BuildChildren();
  }
  ListedTree tree;
  int32_t link = -1;
  std::vector<int32_t> order;
};

// Every third turn is kept, every fifth fails.
NodeState OutcomeOf(int32_t node) {
  if (node % 3 == 2) return NodeState::Kept;
  if (node % 5 == 4) return NodeState::Failed;
  return NodeState::Removed;
}

class FakeTurns : public TurnTaker {
 public:
  NodeState TakeInOrder(int32_t, AttemptSignal&) override { return NodeState::Kept; }
  FramePtr OpenFrame(int32_t, const FramePtr&) override { return nullptr; }
  void CloseFrame(const FramePtr&) override {}
  NodeState TakeInSubtree(int32_t, const FramePtr&, const FramePtr&, AttemptSignal&) override {
    return NodeState::Kept;
  }
  Failure FailureOf(int32_t node) override { return Failure::Unexpected("no " + std::to_string(node)); }
  bool Uncertain(int32_t) override { return false; }
};

// Records the lines; the write numbered `fail_at` (from 0) throws.
class RecordingReport : public testing_support::NullReport {
 public:
  void AttemptStarted(const std::string& path) override { pieces.push_back(path); }
  void Attempted(const AttemptEvent& e) override {
    if (static_cast<int32_t>(lines.size()) == fail_at) throw std::runtime_error("write failed");
    lines.push_back(e.path + (e.result == AttemptResult::Failed ? " FAILED" : " OK"));
  }

  int32_t fail_at = -1;
  std::vector<std::string> lines;
  std::vector<std::string> pieces;
};

// The workers' side: ends the turns of `ends` (positions in the order), each
// as soon as the plan lets it start for the writer's position, and checks
// that the writer always tells its position before it waits. The turn at
// `left` is left to the writer. Ends `stop_after` turns at most.
class FakeWorkers final : public WriterRunner {
 public:
  FakeWorkers(Fixture& f, const TurnPlan& plan, TurnWriter& writer) : f_(f), plan_(plan), writer_(writer) {}

  bool Reached(int32_t pos, bool waits) override {
    if (writer_.Position() != pos) told_late = true;
    return waits && pos == left && !left_taken_;
  }
  void TakeLeft() override {
    left_taken_ = true;
    End(f_.order[left]);
  }

  void Start(std::vector<int32_t> ends, int32_t stop_after) {
    thread_ = std::thread([this, ends = std::move(ends), stop_after]() mutable {
      ends.erase(std::remove(ends.begin(), ends.end(), left), ends.end());
      if (static_cast<int32_t>(ends.size()) > stop_after) ends.resize(stop_after);
      while (!ends.empty() && !stop.load()) {
        auto it = std::find_if(ends.begin(), ends.end(), [&](int32_t p) {
          return plan_.Needed(f_.order[p], true) <= writer_.Position();
        });
        if (it == ends.end()) {
          std::this_thread::yield();
          continue;
        }
        End(f_.order[*it]);
        ends.erase(it);
      }
      writer_.WorkersDone();
    });
  }
  void Join() { thread_.join(); }

  int32_t left = -1;
  int32_t slow = -1;  // the node whose turn waits, Attempting, until its piece is shown
  std::atomic<bool> stop{false};
  std::atomic<bool> piece_shown{false};
  bool told_late = false;

 private:
  void End(int32_t node) {
    TreeNode& n = f_.tree.Node(node);
    const NodeState outcome = OutcomeOf(node);
    if (outcome != NodeState::Kept) {
      n.state.store(NodeState::Attempting);
      writer_.Moved(node);
      if (node == slow) {
        for (int k = 0; k < 10000 && !piece_shown.load(); ++k)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    n.state.store(outcome);
    writer_.Moved(node);
  }

  Fixture& f_;
  const TurnPlan& plan_;
  TurnWriter& writer_;
  std::atomic<bool> left_taken_{false};
  std::thread thread_;
};

// Shows the piece to the workers as it is shown.
class WatchedReport final : public RecordingReport {
 public:
  std::atomic<bool>* shown = nullptr;
  void AttemptStarted(const std::string& path) override {
    RecordingReport::AttemptStarted(path);
    shown->store(true);
  }
};

enum class Ends { InOrder, Reversed, Shuffled };

struct Case {
  const char* what;
  Ends ends;
  bool watched;
  int32_t window, batch;
  int32_t left;        // the position left to the writer, or -1
  int32_t stop_after;  // the turns the workers end before they are done
  int32_t fail_at;     // the write that fails, or -1
};

const Case kCases[] = {
    {"in order, unwatched", Ends::InOrder, false, 16, 8, -1, 99, -1},
    {"reversed: all ahead of the writer", Ends::Reversed, false, 16, 8, -1, 99, -1},
    {"shuffled, a batch of one turn", Ends::Shuffled, false, 16, 1, -1, 99, -1},
    {"reversed in a window of 3", Ends::Reversed, false, 3, 2, -1, 99, -1},
    {"watched", Ends::InOrder, true, 16, 8, -1, 99, -1},
    {"the link's turn left to the writer", Ends::Reversed, false, 16, 8, 4, 99, -1},
    {"workers done with turns still to come", Ends::InOrder, false, 16, 8, -1, 7, -1},
    {"a failed write", Ends::Shuffled, false, 16, 8, -1, 99, 2},
};

TEST(TurnWriter, HandsTurnsInTheRunsOrderWhicheverOrderTheyEndIn) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    const int32_t size = static_cast<int32_t>(f.order.size());
    const TurnPlan plan(f.tree, f.order, false, c.window);
    FakeTurns turns;
    WatchedReport report;
    report.fail_at = c.fail_at;
    std::atomic<int32_t> done{0};
    TurnWriter writer(f.tree, f.order, turns, report, {false, c.watched, c.watched, &done, c.batch});
    FakeWorkers workers(f, plan, writer);
    report.shown = &workers.piece_shown;
    workers.left = c.left;
    if (c.watched) workers.slow = f.order[1];
    std::vector<int32_t> ends(static_cast<size_t>(size));
    for (int32_t p = 0; p < size; ++p) ends[p] = p;
    if (c.ends == Ends::Reversed) std::reverse(ends.begin(), ends.end());
    if (c.ends == Ends::Shuffled) std::shuffle(ends.begin(), ends.end(), std::mt19937(5));
    workers.Start(ends, c.stop_after);
    RunCounts counts;
    bool threw = false;
    try {
      writer.Write(plan, workers, counts);
    } catch (const std::runtime_error&) {
      threw = true;
      workers.stop.store(true);
    }
    workers.Join();
    EXPECT_FALSE(workers.told_late);

    // What ended, in the run's order.
    std::vector<std::string> expected;
    RunCounts ended;
    for (const int32_t n : f.order) {
      const NodeState s = f.tree.Node(n).state.load();
      if (s != NodeState::Removed && s != NodeState::Failed) continue;
      expected.push_back(f.tree.Path(n) + (s == NodeState::Failed ? " FAILED" : " OK"));
      ++ended.Empty;
      ++(s == NodeState::Removed ? ended.Removed : ended.Errors);
    }
    const RunCounts total = writer.CountEnded({});
    EXPECT_EQ(total.Empty, ended.Empty);
    EXPECT_EQ(total.Errors, ended.Errors);
    if (c.fail_at >= 0) {
      EXPECT_TRUE(threw);
      expected.resize(static_cast<size_t>(c.fail_at));
      EXPECT_TRUE(report.lines == expected);
      continue;
    }
    EXPECT_FALSE(threw);
    EXPECT_TRUE(report.lines == expected);
    EXPECT_EQ(counts.Empty, ended.Empty);
    EXPECT_EQ(counts.Removed, ended.Removed);
    EXPECT_EQ(counts.Errors, ended.Errors);
    EXPECT_EQ(done.load(), size);
    if (c.stop_after < size) {
      EXPECT_EQ(f.tree.Node(f.order[c.stop_after]).state.load(), NodeState::Waiting);
    }
    // Watched, the writer shows the piece of the turn it waits for, once.
    if (c.watched) {
      EXPECT_EQ(std::count(report.pieces.begin(), report.pieces.end(), f.tree.Path(f.order[1])), 1);
    }
  }
}

}  // namespace
