#include "app/engine/turn_writer.h"

#include <string>

#include "app/engine/turn_plan.h"
#include "platform/path_grammar.h"

namespace {

// How often the writer tells the workers its position, and how far ahead
// of it the writer fetches nodes.
constexpr int32_t kPublishEvery = 32;
constexpr int32_t kFetchAhead = 8;

}  // namespace

void TurnWriter::Write(const TurnPlan& plan, WriterRunner& runner, RunCounts& counts) {
  const int32_t size = static_cast<int32_t>(order_.size());
  for (int32_t pos = 0; pos < size; ++pos) {
    // The writer goes through the tree out of its memory order: the node a
    // few turns ahead is fetched while this one is reported.
    if (pos + kFetchAhead < size) __builtin_prefetch(&tree_.Node(order_[pos + kFetchAhead]));
    const int32_t node = order_[pos];
    if (settings_.Pieces) next_.store(node);
    if (!Ended(node)) {
      Publish(pos, runner);
      while (Await(pos, plan, runner)) runner.TakeLeft();
    }
    if ((pos + 1) % kPublishEvery == 0 || pos + 1 == size) Publish(pos + 1, runner);
    Hand(pos, counts);
  }
}

// Every worker reads the position all the time, so the writer tells it
// every kPublishEvery turns, and always before it waits: a position told
// late only holds a visit back a little longer.
void TurnWriter::Publish(int32_t pos, WriterRunner& runner) {
  if (position_.load(std::memory_order_relaxed) == pos) return;
  position_.store(pos);
  runner.Reached(pos, false);
}

// Shows the turn's first piece meanwhile to a person watching. Unwatched,
// it waits for the last of the next batch of turns, so that it sleeps and
// wakes once for many lines, up to a turn that waits for the writer to move
// on (the writer is at `pos` until this returns). A visit set aside after
// the writer last told its position is handed back first.
bool TurnWriter::Await(int32_t pos, const TurnPlan& plan, WriterRunner& runner) {
  if (runner.Reached(pos, true)) return true;
  const int32_t node = order_[pos];
  int32_t target = order_[plan.BatchEnd(pos, settings_.Watched ? 1 : settings_.Batch)];
  bool piece = false;
  platform::MutexLock g(lock_);
  for (;;) {
    waiting_for_.store(target);
    while (!Ended(target) && !workers_done_) {
      // Watched, the writer waits for this turn alone.
      if (settings_.Pieces && !piece && tree_.Node(node).state.load() == NodeState::Attempting) {
        g.Unlock();
        report_.AttemptStarted(tree_.Path(node));
        piece = true;
        g.Lock();
        continue;
      }
      moved_.Wait(g);
    }
    if (target == node || Ended(node) || workers_done_) break;
    target = node;
  }
  waiting_for_.store(-1);
  return false;
}

void TurnWriter::Hand(int32_t pos, RunCounts& counts) {
  const int32_t node = order_[pos];
  const NodeState s = tree_.Node(node).state.load(std::memory_order_acquire);
  if (s == NodeState::Removed || s == NodeState::Failed) {
    ++counts.Empty;
    if (tree_.Node(node).flags & kHoldsJunk) HandFiles(node, counts);
    AttemptEvent e;
    e.path = tree_.Path(node);
    if (tree_.Node(node).kind == platform::EntryKind::DirLink) e.subject = Subject::Link;
    if (settings_.DryRun) {
      e.result = AttemptResult::WouldRemove;
      e.uncertain = turns_.Uncertain(node);
    } else if (s == NodeState::Failed) {
      e.result = AttemptResult::Failed;
      e.failure = turns_.FailureOf(node);
      ++counts.Errors;
    } else {
      ++counts.Removed;
    }
    report_.Attempted(e);
  }
  if (settings_.Done != nullptr) settings_.Done->store(pos + 1, std::memory_order_relaxed);
}

void TurnWriter::HandFiles(int32_t i, RunCounts& counts) {
  const std::string dir = tree_.Path(i);
  for (const FileTurn& f : turns_.Files(i)) {
    AttemptEvent e;
    e.path = platform::ChildPath(dir, f.name, platform::kNativeStyle);
    e.subject = Subject::File;
    if (settings_.DryRun) {
      e.result = AttemptResult::WouldRemove;
    } else if (f.removed) {
      ++counts.FilesRemoved;
    } else {
      e.result = AttemptResult::Failed;
      e.failure = f.failure;
      ++counts.Errors;
    }
    report_.Attempted(e);
  }
}

RunCounts TurnWriter::CountEnded(const RunCounts& before) const {
  RunCounts ended = before;
  for (const int32_t node : order_) {
    const NodeState s = tree_.Node(node).state.load(std::memory_order_acquire);
    if (s != NodeState::Removed && s != NodeState::Failed) continue;
    ++ended.Empty;
    if (settings_.DryRun) continue;
    ++(s == NodeState::Removed ? ended.Removed : ended.Errors);
    if (tree_.Node(node).flags & kHoldsJunk)
      for (const FileTurn& f : turns_.Files(node)) ++(f.removed ? ended.FilesRemoved : ended.Errors);
  }
  return ended;
}
