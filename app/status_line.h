// The status line of a long listing: when standard error is a terminal and
// the listing takes longer than about half a second, one line there shows
// how many directories were listed so far, rewritten a few times a second
// and erased when the listing ends, before the report begins. Nothing at all
// goes to standard error otherwise.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

class StatusLine {
 public:
  // `listed` tells how many directories were listed so far; it is asked
  // from the status line's own thread.
  explicit StatusLine(std::function<int64_t()> listed);
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

 private:
  void Show(const std::stop_token& stop);

  const std::function<int64_t()> listed_;
  std::mutex lock_;
  std::condition_variable_any stop_cv_;
  // Last: its end (a stop asked, then joined) comes before the rest goes.
  std::jthread thread_;
};
