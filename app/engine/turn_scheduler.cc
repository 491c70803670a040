// Threads. The writer (turn_writer.h) is the caller's thread; the workers
// run on a thread of their own (the runner) and the WorkStack's threads.
// - TreeNode::state: written only by the thread that takes the node's turn
//   (Attempting right before the removal call, then the outcome), read by
//   the writer. TreeNode::removed of the parent is counted and the state
//   stored before the turn hands its end upwards.
// - TreeNode::pending: set before the phase; each ended child turn takes one
//   off in Finished, and the worker that takes the last one takes the
//   directory's own turn (or parks it), so that turn sees every child's end.
// - lock_ guards parked_, waiting_ and for_writer_. stopping_ and
//   parked_count_ are atomics read without it. The writer's position is
//   read without it too; Park reads it again under lock_, so a visit is
//   either parked before the writer's next Reached (whose Unpark runs under
//   lock_) or sees the writer's new position and runs. The WorkStack's own
//   lock is taken under lock_ (Hold, Unhold), never the other way round;
//   the writer's lock is never taken under lock_, nor lock_ under it.
// - A turn tells the writer (TurnWriter::Moved) after it stores its state.
// - Turns that wait for others (TurnHolds): waits_[n] is counted down by
//   each ended turn n waits for, after that turn's state is stored; a visit
//   of n sets itself aside in waiting_ only while, under lock_, its count
//   is not 0, and the turn that takes the count to 0 looks for it under
//   lock_, so it is either set aside before that look (and handed on to
//   the thread of that turn) or sees 0 and runs. for_writer_ is set by the
//   writer's Unpark and taken by the writer alone.
// - Nests: a Visit holds its parent's nest (and with it the taker's frame),
//   so a nest lives until the last of its children's turns has ended and
//   its own turn is over; main_nest_ is written by the worker that ends the
//   last child of the main directory and read by the runner after the
//   workers are joined.
#include "app/engine/turn_scheduler.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <optional>
#include <queue>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "app/engine/per_thread.h"
#include "app/engine/turn_plan.h"
#include "app/engine/turn_writer.h"
#include "app/engine/work_stack.h"
#include "platform/mutex.h"

namespace {

// How far ahead of the turn it takes the run in order fetches nodes.
constexpr int32_t kFetchAhead = 8;

// A directory whose children's turns are under way, with the frame the
// taker opened for them.
struct Nest {
  int32_t node = -1;
  std::shared_ptr<Nest> up;  // the parent's; none above the main directory
  FramePtr frame;
};
using NestPtr = std::shared_ptr<Nest>;

class Scheduler final : public AttemptSignal {
  struct Visit;
  // Parked visits come back in the order of the writer's position they need.
  struct ParkedLater {
    template <typename P>
    bool operator()(const P& a, const P& b) const {
      return a.first > b.first;
    }
  };

 public:
  Scheduler(ListedTree& tree, const std::vector<int32_t>& order, const ScheduleSettings& settings,
            TurnTaker& turns, Report& report)
      : tree_(tree),
        order_(order),
        settings_(settings),
        turns_(turns),
        report_(report),
        writer_(tree, order, turns, report,
                {settings.DryRun, settings.Watched, settings.Pieces, settings.Done, kWriterBatch}),
        pieces_(settings.Pieces) {}

  void Run(RunCounts& counts) {
    before_ = counts;
    if (settings_.Jobs > 1 && order_.size() > 1 && RunSubtrees(counts)) return;
    // In the run's order, one turn after the other.
    in_order_ = true;
    try {
      const size_t size = order_.size();
      for (size_t pos = 0; pos < size; ++pos) {
        if (pos + kFetchAhead < size) __builtin_prefetch(&tree_.Node(order_[pos + kFetchAhead]));
        const int32_t node = order_[pos];
        Turn(node, [&] { return turns_.TakeInOrder(node, *this); });
        writer_.Hand(static_cast<int32_t>(pos), counts);
      }
    } catch (...) {
      counts = writer_.CountEnded(before_);
      throw;
    }
  }

 private:
  // Right before a removal call: the writer, when it waits for this turn,
  // shows its first piece; taken in order, the turn shows it itself.
  void Attempting(int32_t node) override {
    tree_.Node(node).state.store(NodeState::Attempting);
    writer_.Moved(node);
    // So does the writer for the turn it reports next when it takes that
    // turn itself.
    if (pieces_ && (in_order_ || writer_.ReportsNext(node))) report_.AttemptStarted(tree_.Path(node));
  }

  // The turn of node `i`: taken by `take` unless the run is stopping; its
  // outcome is published for the parent's turn and the writer.
  template <typename F>
  void Turn(int32_t i, F&& take) {
    TreeNode& n = tree_.Node(i);
    NodeState outcome = NodeState::Skipped;
    if (!platform::Interrupted() && !stopping_.load(std::memory_order_relaxed)) outcome = take();
    if (outcome == NodeState::Removed && n.parent >= 0) tree_.Node(n.parent).removed.fetch_add(1);
    n.state.store(outcome);
    writer_.Moved(i);
    if (waits_) LetGo(i);
  }

  // The turn of node `i` has ended: the turns that waited for it and for
  // nothing else now may start. A visit set aside for them goes on with
  // this thread's work.
  void LetGo(int32_t i) {
    for (const int32_t* k = plan_->NextBegin(i); k != plan_->NextEnd(i); ++k) {
      const int32_t s = *k;
      if (waits_[s].fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
      platform::MutexLock g(lock_);
      auto it = waiting_.find(s);
      if (it == waiting_.end()) continue;
      released_.Get().push_back(std::move(it->second));
      waiting_.erase(it);
    }
  }

  struct Visit {
    int32_t node = -1;
    NestPtr up;
    NestPtr own;  // set: the directory's own turn, its children's all ended
  };

  // Whether the visit takes a turn at once: a leaf's, or a directory's own.
  bool TakesTurn(const Visit& v) const { return v.own || tree_.ChildCount(v.node) == 0; }

  // The plan, and the counts of the turns that wait for others.
  void MakePlan() {
    plan_.emplace(tree_, order_, settings_.RemoveMainDir, settings_.Window);
    if (plan_->AnyWaits()) {
      const std::vector<int32_t>& waits = plan_->Waits();
      waits_ = std::make_unique<std::atomic<int32_t>[]>(waits.size());
      for (size_t i = 0; i < waits.size(); ++i) waits_[i].store(waits[i], std::memory_order_relaxed);
    }
  }

  // Sets the visit aside when the first turn it would take is still too far
  // ahead of the writer, or waits for the writer; the writer hands it back
  // as it moves on. A visit takes its turns in its subtree's order, and a
  // directory's own turn is a visit of its own: so no turn is ever taken
  // further ahead than the window, nor before what it waits for.
  bool Park(Visit& v, WorkStack<Visit>& work) {
    const int32_t needed = plan_->Needed(v.node, TakesTurn(v));
    if (needed <= writer_.Position()) return false;
    platform::MutexLock g(lock_);
    // Once the run is stopping, nothing waits: the visit ends at once.
    if (needed <= writer_.Position() || stopping_.load()) return false;
    parked_.push({needed, std::move(v)});
    work.Hold();
    parked_count_.fetch_add(1);
    return true;
  }

  // Sets a visit aside whose turn waits for other turns to end; the last of
  // them to end hands it on. Not held back from the workers' end: a turn it
  // waits for comes earlier in the run's order, so it is under way (or
  // waits in its turn) until it ends and hands this one on.
  bool Wait(Visit& v) {
    if (!waits_ || !TakesTurn(v)) return false;
    if (waits_[v.node].load(std::memory_order_acquire) == 0) return false;
    platform::MutexLock g(lock_);
    if (waits_[v.node].load(std::memory_order_acquire) == 0 || stopping_.load()) return false;
    waiting_.emplace(v.node, std::move(v));
    return true;
  }

  // The visits this thread's turns let go, to its own work.
  void TakeReleased(std::vector<Visit>& more) {
    std::vector<Visit>& released = released_.Get();
    for (Visit& v : released) more.push_back(std::move(v));
    released.clear();
  }

  // The writer stands at `pos` (WriterRunner::Reached): the visits parked
  // until then go back to the workers. Before the writer waits, the lock is
  // taken even when no visit looked parked, for one parked a moment ago.
  // True when the turn at `pos` is left to the writer.
  bool HandBack(int32_t pos, bool waits, WorkStack<Visit>& work) {
    if (!waits && parked_count_.load() == 0) return false;
    platform::MutexLock g(lock_);
    Unpark(pos, work);
    return for_writer_.has_value();
  }

  // Hands back the visits that the writer's position `pos` now lets start;
  // on the writer's thread. The turn that the writer reports next (one that
  // waited for the writer to reach it) is the writer's to take: handed to
  // the workers it would wait until one of them has run out of work of its
  // own.
  void Unpark(int32_t pos, WorkStack<Visit>& work) REQUIRES(lock_) {
    while (!parked_.empty() && parked_.top().first <= pos) {
      Visit v = parked_.top().second;
      parked_.pop();
      parked_count_.fetch_sub(1);
      if (TakesTurn(v) && plan_->Position(v.node) == pos) {
        for_writer_ = std::move(v);
        continue;
      }
      work.Unhold(std::move(v));
    }
  }

  // Takes a visit as a worker does once it may start.
  void Take(Visit& v, std::vector<Visit>& more, WorkStack<Visit>& work) {
    if (v.own)
      Finished(OwnTurn(v.own), work);
    else
      VisitNode(v, more, work);
  }

  // Takes the visit left to the writer, on the writer's thread; false when
  // there is none.
  bool TakeForWriter(WorkStack<Visit>& work) {
    std::optional<Visit> v;
    {
      platform::MutexLock g(lock_);
      v.swap(for_writer_);
    }
    if (!v) return false;
    // The visit was held since it was parked: the workers' run ends only
    // once it is done, whichever way this ends.
    struct Release {
      WorkStack<Visit>& work;
      ~Release() { work.Unhold(); }
    } release{work};
    std::vector<Visit> more;
    Take(*v, more, work);
    // What its turn let go goes to the workers.
    TakeReleased(more);
    for (Visit& r : more) {
      work.Hold();
      work.Unhold(std::move(r));
    }
    return true;
  }

  // The run is stopping: the visits set aside are not taken at all.
  void DropParked(WorkStack<Visit>& work) {
    platform::MutexLock g(lock_);
    if (for_writer_) {
      for_writer_.reset();
      work.Unhold();
    }
    waiting_.clear();
    while (!parked_.empty()) {
      parked_.pop();
      parked_count_.fetch_sub(1);
      work.Unhold();
    }
  }

  // A node's children are visited; a leaf has its turn at once; a
  // directory's own turn comes when the last of its children's has ended.
  void VisitNode(Visit& v, std::vector<Visit>& more, WorkStack<Visit>& work) {
    if (tree_.ChildCount(v.node) == 0) {
      // Its handles are let go before the parent's turn: on Windows an
      // open handle would keep the parent from going.
      Turn(v.node, [&] { return turns_.TakeInSubtree(v.node, nullptr, FrameOf(v.up), *this); });
      Finished(v.up, work);
      return;
    }
    auto nest = std::make_shared<Nest>();
    nest->node = v.node;
    nest->up = v.up;
    nest->frame = turns_.OpenFrame(v.node, FrameOf(v.up));
    // The child whose turns come first is taken first.
    const size_t from = more.size();
    for (const int32_t* c = tree_.ChildrenBegin(v.node); c != tree_.ChildrenEnd(v.node); ++c)
      more.push_back({*c, nest, nullptr});
    std::sort(more.begin() + static_cast<std::ptrdiff_t>(from), more.end(),
              [&](const Visit& a, const Visit& b) { return plan_->Gate(a.node) > plan_->Gate(b.node); });
  }

  static FramePtr FrameOf(const NestPtr& nest) { return nest ? nest->frame : nullptr; }

  // A child of `nest`'s directory had its turn; the directory has its own
  // once every child has (set aside while too far ahead of the writer), and
  // so on upwards.
  void Finished(NestPtr nest, WorkStack<Visit>& work) {
    while (nest && tree_.Node(nest->node).pending.fetch_sub(1) == 1) {
      if (nest->node == 0) {
        // The main directory's turn comes after the workers', on the thread
        // that holds the handle its removal needs.
        main_nest_ = std::move(nest);
        return;
      }
      Visit own{nest->node, nest->up, nest};
      if (Park(own, work) || Wait(own)) return;
      nest = OwnTurn(nest);
    }
  }

  // The own turn of the directory of `nest` (not the main directory's);
  // returns the parent's nest.
  NestPtr OwnTurn(const NestPtr& nest) {
    Turn(nest->node, [&] { return turns_.TakeInSubtree(nest->node, nest->frame, FrameOf(nest->up), *this); });
    turns_.CloseFrame(nest->frame);
    return nest->up;
  }

  // What the writer asks of the workers' side.
  class WriterSide final : public WriterRunner {
   public:
    WriterSide(Scheduler& s, WorkStack<Visit>& work) : s_(s), work_(work) {}
    bool Reached(int32_t pos, bool waits) override { return s_.HandBack(pos, waits, work_); }
    void TakeLeft() override { s_.TakeForWriter(work_); }

   private:
    Scheduler& s_;
    WorkStack<Visit>& work_;
  };

  // The workers' part of the run: every visit, then the main directory's
  // own turn.
  void RunWorkers(WorkStack<Visit>& work) {
    work.Run(settings_.Jobs, [&](Visit& v, std::vector<Visit>& more) {
      if (!Park(v, work) && !Wait(v)) Take(v, more, work);
      if (waits_) TakeReleased(more);
    });
    // After a failed write nothing more is removed.
    if (main_nest_ && settings_.RemoveMainDir && !stopping_.load()) {
      Turn(0, [&] { return turns_.TakeInSubtree(0, main_nest_->frame, nullptr, *this); });
    }
    main_nest_.reset();
  }

  // The workers on a thread of their own while this one writes the report;
  // false, with nothing done, when that thread cannot be started.
  bool RunSubtrees(RunCounts& counts) {
    MakePlan();
    WorkStack<Visit> work;
    work.Push({0, nullptr, nullptr});
    std::exception_ptr failure;
    // Joined where the writer must know the workers ended; on any other
    // way out, by its end.
    std::jthread runner;
    try {
      runner = std::jthread([&] {
        try {
          RunWorkers(work);
        } catch (...) {
          failure = std::current_exception();
        }
        writer_.WorkersDone();
      });
    } catch (const std::system_error&) {
      return false;
    }
    try {
      WriterSide side(*this, work);
      writer_.Write(*plan_, side, counts);
    } catch (...) {
      // A failed write ends the run: the turns still to come are skipped,
      // and the summary counts the turns that ended ahead of the report.
      stopping_.store(true);
      DropParked(work);
      runner.join();
      counts = writer_.CountEnded(before_);
      throw;
    }
    runner.join();
    if (failure) std::rethrow_exception(failure);
    return true;
  }

  ListedTree& tree_;
  const std::vector<int32_t>& order_;
  const ScheduleSettings& settings_;
  TurnTaker& turns_;
  Report& report_;
  TurnWriter writer_;
  const bool pieces_;  // attempts show their first piece while they run

  platform::Mutex lock_;
  std::atomic<bool> stopping_{false};  // the report failed: no further turns
  std::optional<TurnPlan> plan_;       // made where workers run
  // The turns each node's turn still waits for; none when no turn waits.
  std::unique_ptr<std::atomic<int32_t>[]> waits_;
  std::unordered_map<int32_t, Visit> waiting_ GUARDED_BY(lock_);  // visits whose turns wait for others
  PerThread<std::vector<Visit>> released_;                        // visits this thread's turns let go
  std::atomic<int32_t> parked_count_{0};                          // visits in parked_
  std::priority_queue<std::pair<int32_t, Visit>, std::vector<std::pair<int32_t, Visit>>, ParkedLater> parked_
      GUARDED_BY(lock_);
  NestPtr main_nest_;      // the main directory's, once its children's turns ended
  RunCounts before_;       // what was counted when this phase began
  bool in_order_ = false;  // the turns are taken one after the other, on the writer's thread
  std::optional<Visit> for_writer_ GUARDED_BY(lock_);  // the turn the writer takes itself
};

}  // namespace

void RunTurns(ListedTree& tree, const std::vector<int32_t>& order, const ScheduleSettings& settings,
              TurnTaker& turns, RunCounts& counts, Report& report) {
  Scheduler scheduler(tree, order, settings, turns, report);
  scheduler.Run(counts);
}
