// The writer's part of the removal phase: each ended turn, in the run's
// order, counted and handed to the report. Where workers take the turns,
// the writer waits for them to end in that order, a batch at a time, and
// tells the workers' side (WriterRunner) how far it has come.
//
// Threads. Write runs on the writer's thread; Position, Moved, ReportsNext
// and WorkersDone are called from the workers'.
// - position_ is written by the writer alone, every few turns and before it
//   waits (so it may lag behind the report); the workers read it without a
//   lock. Before it waits, the writer calls Reached with the new position:
//   a visit the runner sets aside under its own lock, after reading the
//   position again there, is either set aside before that call (and handed
//   back by it) or sees the new position and runs.
// - Moved handshake: a turn stores its state, then reads waiting_for_; the
//   writer stores waiting_for_ under lock_, then reads the state. When the
//   turn sees it waited for, it takes and lets go of lock_ before it
//   notifies, so the writer is either still before its look at the state
//   (and sees the turn moved) or already waiting (and is woken).
// - lock_ guards workers_done_ and is the mutex of moved_; the runner's
//   locks are never taken under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "app/engine/listed_tree.h"
#include "app/engine/turn_taker.h"
#include "app/report/report.h"
#include "platform/mutex.h"

class TurnPlan;

// What the writer asks of the workers' side, on the writer's thread.
class WriterRunner {
 public:
  // The writer stands at `pos`: the visits set aside until then go back to
  // the workers. `waits`: the writer is about to wait, so even a visit set
  // aside a moment ago must be found. True when the turn at `pos` is left
  // to the writer to take (TakeLeft).
  virtual bool Reached(int32_t pos, bool waits) = 0;
  // Takes the turn left to the writer.
  virtual void TakeLeft() = 0;

 protected:
  ~WriterRunner() = default;
};

struct WriterSettings {
  bool DryRun = false;
  bool Watched = false;  // a person watches: the writer waits for one turn at a time
  bool Pieces = false;   // attempts show their first piece while they run
  // When set, the number of turns handed to the report so far.
  std::atomic<int32_t>* Done = nullptr;
  // The turns waited for at once while no one watches.
  int32_t Batch = 1;
};

// Made on the writer's thread.
class TurnWriter {
 public:
  TurnWriter(const ListedTree& tree, const std::vector<int32_t>& order, TurnTaker& turns, Report& report,
             const WriterSettings& settings)
      : tree_(tree),
        order_(order),
        turns_(turns),
        report_(report),
        settings_(settings),
        writer_id_(std::this_thread::get_id()) {}

  // Counts the ended turn at `pos` of the order and hands it to the report
  // (a kept directory's turn shows nothing).
  void Hand(int32_t pos, RunCounts& counts);

  // Hands every turn of the order to the report as it ends, while workers
  // take them as `plan` lets them; returns once the last is handed, or
  // throws what the report throws. It waits for a turn no longer once the
  // workers are done.
  void Write(const TurnPlan& plan, WriterRunner& runner, RunCounts& counts);

  // The writer's position, for the workers: every turn before it is handed.
  int32_t Position() const { return position_.load(std::memory_order_acquire); }
  // The state of node's turn has moved on (to Attempting, or to its end).
  void Moved(int32_t node) {
    if (waiting_for_.load() != node) return;
    { platform::MutexLock g(lock_); }
    moved_.NotifyAll();
  }
  // Whether node's turn is the one the writer reports next and it is taken
  // on the writer's thread: the turn shows its first piece itself.
  bool ReportsNext(int32_t node) const {
    return std::this_thread::get_id() == writer_id_ && node == next_.load();
  }
  // The workers have ended: no turn still to come will end.
  void WorkersDone() {
    platform::MutexLock g(lock_);
    workers_done_ = true;
    moved_.NotifyAll();
  }

  // The counts of every turn of the order that ended, its line written or
  // not, added to `before`: once the report has failed, the summary still
  // tells all that was done.
  RunCounts CountEnded(const RunCounts& before) const;

 private:
  // The junk files of node `i`, each on a line of its own before the
  // directory's.
  void HandFiles(int32_t i, RunCounts& counts);
  // Tells the workers the position `pos` and hands back what it lets start.
  void Publish(int32_t pos, WriterRunner& runner);
  // Waits for the turn at `pos` to end; true, at once, when it is left to
  // the writer to take.
  bool Await(int32_t pos, const TurnPlan& plan, WriterRunner& runner);
  bool Ended(int32_t node) const {
    const NodeState s = tree_.Node(node).state.load();
    return s != NodeState::Waiting && s != NodeState::Attempting;
  }

  const ListedTree& tree_;
  const std::vector<int32_t>& order_;
  TurnTaker& turns_;
  Report& report_;
  const WriterSettings settings_;

  std::atomic<int32_t> position_{0};
  std::atomic<int32_t> waiting_for_{-1};
  std::atomic<int32_t> next_{-1};  // the node whose turn the writer reports next
  const std::thread::id writer_id_;
  platform::Mutex lock_;
  platform::CondVar moved_;
  bool workers_done_ GUARDED_BY(lock_) = false;
};
