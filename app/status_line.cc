/*
 * Shows a running count from a background thread, which rewrites one line in place until a stop is
 * requested and then blanks it. A stop also cuts the waits short.
 */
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
    thread_ = std::jthread([this](const std::stop_token& stop) { Show(stop); });
  } catch (...) {
    // Without a thread to show it, the run goes on without a status line.
  }
}

void StatusLine::Show(const std::stop_token& stop) {
  std::unique_lock<std::mutex> g(lock_);
  if (stop_cv_.wait_for(g, stop, kDelay, [&] { return stop.stop_requested(); })) return;
  size_t shown = 0;
  do {
    std::string text = "\rListed directories: " + std::to_string(listed_());
    // Spaces cover the tail of a longer earlier text; the leading carriage return is not counted.
    if (text.size() - 1 < shown) text.append(shown - (text.size() - 1), ' ');
    shown = text.size() - 1;
    platform::WriteError(text);
  } while (!stop_cv_.wait_for(g, stop, kPeriod, [&] { return stop.stop_requested(); }));
  // For 22 characters shown, this is a carriage return, 22 spaces and another return.
  std::string blank(shown + 2, ' ');
  blank.front() = blank.back() = '\r';
  platform::WriteError(blank);
}
