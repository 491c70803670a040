#include "app/status_line.h"

#include <chrono>
#include <string>

#include "platform/platform.h"

namespace {
constexpr auto kDelay = std::chrono::milliseconds(500);
constexpr auto kPeriod = std::chrono::milliseconds(200);
}  // namespace

StatusLine::StatusLine(std::function<int64_t()> listed) : listed_(std::move(listed)) {
  if (!platform::ErrorIsTerminal()) return;
  try {
    thread_ = std::thread([this] { Show(); });
  } catch (...) {
    // Without a thread to show it, the run goes on without a status line.
  }
}

StatusLine::~StatusLine() {
  if (!thread_.joinable()) return;
  {
    platform::MutexLock g(lock_);
    stop_ = true;
  }
  stop_cv_.NotifyAll();
  thread_.join();
}

void StatusLine::Show() {
  platform::MutexLock g(lock_);
  const auto stopped = [&]() REQUIRES(lock_) { return stop_; };
  if (stop_cv_.WaitFor(g, kDelay, stopped)) return;
  size_t shown = 0;
  do {
    std::string text = "\rListed directories: " + std::to_string(listed_());
    if (text.size() - 1 < shown) text.append(shown - (text.size() - 1), ' ');
    shown = text.size() - 1;
    platform::WriteError(text);
  } while (!stop_cv_.WaitFor(g, kPeriod, stopped));
  std::string blank(shown + 2, ' ');
  blank.front() = blank.back() = '\r';
  platform::WriteError(blank);
}
