// The top-level guard: an error that escapes is written as one line, never
// crashes the process, and never ends it with a success code.
#include "app/cli/entry.h"

#include <gtest/gtest.h>

#include <string>

#include "app/cli/app_params.h"
#include "app/cli/screens.h"
#include "platform/path_grammar.h"
#include "platform/platform.h"
#include "tests/support/capture_sink.h"

namespace {

// Fails the first `failures` writes, then keeps what it is given.
struct FailingSink : platform::OutputSink {
  int failures;
  std::string text;
  explicit FailingSink(int n) : failures(n) {}
  void Write(std::string_view t) override {
    if (failures > 0) {
      --failures;
      throw platform::OutputError("No space left on device");
    }
    text += t;
  }
  void Flush() override {}
  void FlushIfInteractive() override {}
};

// This test program gets no directory as its last argument, so the tool
// writes a screen (help or the directory error) and that write fails: the
// guard writes its line where it can, and the exit code is 1 either way.
TEST(EntryGuard, ReportsAFailedWriteAndNeverSucceeds) {
  struct Case {
    int failures;
    std::string written;
  } cases[] = {
      {1, "EInOutError: No space left on device" + std::string(platform::kLineBreak)},
      {1000000, ""},  // not even the guard's line can be written
  };
  for (const auto& c : cases) {
    FailingSink sink(c.failures);
    platform::SetOutputSinkForTesting(&sink);
    const int code = RunVacora();
    platform::SetOutputSinkForTesting(nullptr);
    EXPECT_EQ(code, 1) << c.failures;
    EXPECT_EQ(sink.text, c.written) << c.failures;
  }
}

TEST(ExeName, FilePartOfTheProgramPath) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"vacora", "vacora"},
      {"/usr/local/bin/x.y.exe", "x.y.exe"},
      {"./cleaner", "cleaner"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExeNameFromPath(c.path), c.name) << c.path;
  if (platform::kNativeStyle == platform::PathStyle::Windows) {
    EXPECT_EQ(ExeNameFromPath("C:\\Tools\\cleaner.exe"), "cleaner.exe");
    EXPECT_EQ(ExeNameFromPath("C:vacora.exe"), "vacora.exe");
  } else {
    EXPECT_EQ(ExeNameFromPath("dir\\name"), "dir\\name");  // "\" is part of a name here
  }
}

TEST(WriteMessageAndExit, EmptyMessageWritesNothing) {
  EXPECT_EQ(WriteMessageAndExit("", 3).Text, "");
  EXPECT_EQ(WriteMessageAndExit("", 3).ExitCode, 3);
  EXPECT_EQ(WriteMessageAndExit("bye", 0).Text, "bye" + std::string(platform::kLineBreak));
}

}  // namespace
