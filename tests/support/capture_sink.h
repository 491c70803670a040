// An output sink for tests: keeps what the tool writes, in place of standard
// output (install it with platform::SetOutputSinkForTesting). It can also
// fail one chosen write, pass for a terminal, and show each piece to the test
// as it is written, which lets a test change the tree at an exact point of
// a run.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace testing_support {

struct CaptureSink : platform::OutputSink {
  std::string text;
  std::function<void(const std::string&)> on_write;  // sees each piece after it is kept
  int fail_on_write = -1;                            // 0-based index of a write that fails
  int writes = 0;                                    // writes so far, the failed one included
  bool interactive = false;

  void Write(std::string_view t) override {
    if (writes++ == fail_on_write) throw platform::OutputError("disk full");
    text += t;
    if (on_write) on_write(std::string(t));
  }
  void Flush() override {}
  void FlushIfInteractive() override {}
  bool IsInteractive() override { return interactive; }
};

}  // namespace testing_support
