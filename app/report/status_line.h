// The status line of a long phase of the run: when standard error is a
// terminal and the phase takes longer than about half a second, one line
// there shows how far it is, rewritten a few times a second and erased when
// the phase ends. Nothing at all goes to standard error otherwise.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

class StatusLine {
 public:
  // `text` is the line to show; it is asked from the status line's own
  // thread.
  explicit StatusLine(std::function<std::string()> text);
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // Runs `write`, which writes to standard output, so that it does not
  // mix with a status line on the screen: while one is shown and standard
  // output is a terminal, the line is erased first and what `write` wrote
  // flushed before the line is shown again.
  static void WriteAside(const std::function<void()>& write);

  // The line of the listing: "Listed directories: N".
  static std::string ListingText(int64_t listed);
  // The line of the removal phase: "Removing: N of M (P %)" ("Previewing"
  // in a preview).
  static std::string RemovalText(bool preview, int64_t done, int64_t total);

 private:
  void Show(const std::stop_token& stop);
  void Erase();

  const std::function<std::string()> text_;
  std::mutex lock_;
  std::condition_variable_any stop_cv_;
  size_t shown_ = 0;  // the length of the line on the screen, 0 when none is
  // Last: its end (a stop asked, then joined) comes before the rest goes.
  std::jthread thread_;
};
