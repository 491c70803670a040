#include "app/report/report_sinks.h"

#include "app/report/status_line.h"
#include "platform/platform.h"

namespace {

// The program's output (platform::Out()), each write made aside of the
// status line.
class BesideStatusLine final : public platform::OutputSink {
 public:
  void Write(std::string_view text) override {
    StatusLine::WriteAside([&] { platform::Out().Write(text); });
  }
  void Flush() override { platform::Out().Flush(); }
  void FlushIfInteractive() override { platform::Out().FlushIfInteractive(); }
  bool IsInteractive() override { return platform::Out().IsInteractive(); }
};

// Standard error, written at once; its failures are ignored.
class StandardError final : public platform::OutputSink {
 public:
  void Write(std::string_view text) override { platform::WriteError(text); }
  void Flush() override {}
  void FlushIfInteractive() override {}
  bool IsInteractive() override { return platform::ErrorIsTerminal(); }
};

}  // namespace

ReportSinks StandardSinks() {
  static BesideStatusLine out;
  static StandardError err;
  return {out, err};
}
