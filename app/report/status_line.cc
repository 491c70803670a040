#include "app/report/status_line.h"

#include <chrono>
#include <string>

#include "platform/platform.h"

namespace {
constexpr auto kDelay = std::chrono::milliseconds(500);
constexpr auto kPeriod = std::chrono::milliseconds(200);

// The status line whose thread runs, if any: the run shows one at a time.
std::atomic<StatusLine*> g_active{nullptr};
}  // namespace

StatusLine::StatusLine(std::function<std::string()> text) : text_(std::move(text)) {
  if (!platform::ErrorIsTerminal()) return;
  try {
    thread_ = std::jthread([this](const std::stop_token& stop) { Show(stop); });
    g_active.store(this);
  } catch (...) {
    // Without a thread to show it, the run goes on without a status line.
  }
}

StatusLine::~StatusLine() {
  if (!thread_.joinable()) return;
  // Before the line's own end, so that no write waits for a line that is gone.
  StatusLine* self = this;
  g_active.compare_exchange_strong(self, nullptr);
  thread_.request_stop();
  thread_.join();
}

void StatusLine::WriteAside(const std::function<void()>& write) {
  StatusLine* const line = g_active.load();
  if (line == nullptr || !platform::Out().IsInteractive()) {
    write();
    return;
  }
  std::lock_guard<std::mutex> g(line->lock_);
  line->Erase();
  write();
  platform::Out().FlushIfInteractive();
}

std::string StatusLine::ListingText(int64_t listed) {
  return "Listed directories: " + std::to_string(listed);
}

std::string StatusLine::RemovalText(bool preview, int64_t done, int64_t total) {
  const int64_t percent = total > 0 ? done * 100 / total : 100;
  return std::string(preview ? "Previewing: " : "Removing: ") + std::to_string(done) + " of " +
         std::to_string(total) + " (" + std::to_string(percent) + " %)";
}

void StatusLine::Erase() {
  if (shown_ == 0) return;
  std::string blank(shown_ + 2, ' ');
  blank.front() = blank.back() = '\r';
  platform::WriteError(blank);
  shown_ = 0;
}

void StatusLine::Show(const std::stop_token& stop) {
  std::unique_lock<std::mutex> g(lock_);
  if (stop_cv_.wait_for(g, stop, kDelay, [&] { return stop.stop_requested(); })) return;
  do {
    std::string text(1, '\r');
    text += text_();
    if (text.size() - 1 < shown_) text.append(shown_ - (text.size() - 1), ' ');
    shown_ = text.size() - 1;
    platform::WriteError(text);
  } while (!stop_cv_.wait_for(g, stop, kPeriod, [&] { return stop.stop_requested(); }));
  Erase();
}
