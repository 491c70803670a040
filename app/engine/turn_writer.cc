#include "app/engine/turn_writer.h"

#include <string>

void TurnWriter::Hand(int32_t node, RunCounts& counts) {
  const NodeState s = tree_.Node(node).state.load(std::memory_order_acquire);
  if (s != NodeState::Removed && s != NodeState::Failed) return;
  ++counts.Empty;
  if (tree_.Node(node).flags & kHoldsJunk) HandFiles(node, counts);
  const bool link = tree_.Node(node).kind == platform::EntryKind::DirLink;
  if (dry_run_) {
    report_.WouldRemove(tree_.Path(node), link, turns_.Uncertain(node));
    return;
  }
  const std::string msg = s == NodeState::Failed ? turns_.FailureReason(node) : std::string();
  const bool removed = s == NodeState::Removed;
  ++(removed ? counts.Removed : counts.Errors);
  report_.AttemptEnded(tree_.Path(node), link, removed, msg);
}

void TurnWriter::HandFiles(int32_t i, RunCounts& counts) {
  std::string dir = tree_.Path(i);
  if (dir.empty() || dir.back() != platform::kPathSep) dir += platform::kPathSep;
  for (const FileTurn& f : turns_.Files(i)) {
    if (dry_run_) {
      report_.WouldRemoveFile(dir + f.name);
      continue;
    }
    ++(f.removed ? counts.FilesRemoved : counts.Errors);
    report_.FileEnded(dir + f.name, f.removed, f.reason);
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
