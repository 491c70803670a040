// The status line of a long listing: when standard error is a terminal and
// the listing takes longer than about half a second, one line there shows
// how many directories were listed so far, rewritten a few times a second
// and erased when the listing ends, before the report begins. Nothing at all
// goes to standard error otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

#include "platform/mutex.h"

class StatusLine {
 public:
  // `listed` tells how many directories were listed so far; it is asked
  // from the status line's own thread.
  explicit StatusLine(std::function<int64_t()> listed);
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

 private:
  void Show() EXCLUDES(lock_);

  const std::function<int64_t()> listed_;
  platform::Mutex lock_;
  platform::CondVar stop_cv_;
  bool stop_ GUARDED_BY(lock_) = false;
  std::thread thread_;
};
