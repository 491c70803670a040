// The parts of the platform layer that both builds share.
#include <cstdlib>

#include "platform/path_grammar.h"
#include "platform/platform.h"
#include "platform/stdout_os.h"

namespace platform {
namespace {

// Standard output, buffered: a write goes out once the buffer would
// overflow, when it is flushed, or at once when it is larger than the
// buffer. The OS write and terminal test come from each platform file.
class StdoutSink final : public OutputSink {
 public:
  ~StdoutSink() override {
    try {
      Flush();
    } catch (...) {
      // Nothing can be reported while the process ends.
    }
  }

  void Write(std::string_view text) override {
    if (buffer_.size() + text.size() > kCapacity) Flush();
    if (text.size() > kCapacity) {
      WriteStdout(text);
    } else {
      buffer_.append(text);
    }
  }

  void Flush() override {
    if (buffer_.empty()) return;
    std::string pending;
    pending.swap(buffer_);  // a failed write must not be repeated later
    WriteStdout(pending);
  }

  void FlushIfInteractive() override {
    if (!buffer_.empty() && StdoutIsTerminal()) Flush();
  }

  bool IsInteractive() override { return StdoutIsTerminal(); }

 private:
  static constexpr size_t kCapacity = size_t{64} * 1024;
  std::string buffer_;
};

OutputSink* g_test_sink = nullptr;

bool IsSep(char c) { return c == kPathSep || (kPathSep == '\\' && c == '/'); }

size_t RootLength(std::string_view path) { return RootLength(path, kNativeStyle); }

}  // namespace

DirHandle DirHandle::OpenParentOf(const std::string& path, std::string& name, OsError& error) {
  error = 0;
  name.clear();
  const size_t root = RootLength(path);
  size_t end = path.size();
  while (end > root && IsSep(path[end - 1])) --end;
  size_t at = end;
  while (at > root && !IsSep(path[at - 1])) --at;
  // Nothing above a root, nor above a name that does not follow a separator.
  if (at == end || at == 0 || !IsSep(path[at - 1])) return DirHandle();
  const std::string last = path.substr(at, end - at);
  if (last == "." || last == "..") return DirHandle();
  name = last;
  return OpenPath(path.substr(0, at), error);
}

OutputSink& Out() {
  static StdoutSink stdout_sink;
  return g_test_sink != nullptr ? *g_test_sink : stdout_sink;
}

void SetOutputSinkForTesting(OutputSink* sink) { g_test_sink = sink; }

void SortTexts(std::vector<std::string>& texts) {
  std::vector<int32_t> order = CollationOrder(static_cast<int32_t>(texts.size()),
                                              [&](int32_t i) { return std::string_view(texts[i]); });
  std::vector<std::string> sorted;
  sorted.reserve(texts.size());
  for (int32_t i : order) sorted.push_back(std::move(texts[i]));
  texts.swap(sorted);
}

void ExitNow(int code) {
  try {
    Out().Flush();
  } catch (...) {
    // The process ends anyway; there is nowhere left to report it.
  }
  std::exit(code);
}

}  // namespace platform
