#include "app/engine/turn_writer.h"

#include <string>

#include "platform/path_grammar.h"

void TurnWriter::Hand(int32_t node, RunCounts& counts) {
  const NodeState s = tree_.Node(node).state.load(std::memory_order_acquire);
  if (s != NodeState::Removed && s != NodeState::Failed) return;
  ++counts.Empty;
  if (tree_.Node(node).flags & kHoldsJunk) HandFiles(node, counts);
  AttemptEvent e;
  e.path = tree_.Path(node);
  if (tree_.Node(node).kind == platform::EntryKind::DirLink) e.subject = Subject::Link;
  if (dry_run_) {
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

void TurnWriter::HandFiles(int32_t i, RunCounts& counts) {
  const std::string dir = tree_.Path(i);
  for (const FileTurn& f : turns_.Files(i)) {
    AttemptEvent e;
    e.path = platform::ChildPath(dir, f.name, platform::kNativeStyle);
    e.subject = Subject::File;
    if (dry_run_) {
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

RunCounts TurnWriter::CountEnded(const std::vector<int32_t>& order, const RunCounts& before) const {
  RunCounts ended = before;
  for (const int32_t node : order) {
    const NodeState s = tree_.Node(node).state.load(std::memory_order_acquire);
    if (s != NodeState::Removed && s != NodeState::Failed) continue;
    ++ended.Empty;
    if (dry_run_) continue;
    ++(s == NodeState::Removed ? ended.Removed : ended.Errors);
    if (tree_.Node(node).flags & kHoldsJunk)
      for (const FileTurn& f : turns_.Files(node)) ++(f.removed ? ended.FilesRemoved : ended.Errors);
  }
  return ended;
}
