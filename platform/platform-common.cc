// The parts of the platform layer that both builds share.
#include <cstdlib>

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

// The length of the root that `path` starts with: the leading "/" on POSIX;
// on Windows "D:\", "\\server\share\", their long-path forms, a device
// ("\\?\Volume{...}\") or a lone "\" (the current drive's root); 0 for a
// relative path.
size_t RootLength(std::string_view path) {
  size_t at = 0;
  if constexpr (kPathSep != '\\') {
    while (at < path.size() && path[at] == '/') ++at;
    return at;
  }
  auto past_name = [&](size_t from) {
    while (from < path.size() && !IsSep(path[from])) ++from;
    return from < path.size() ? from + 1 : from;
  };
  const bool device = path.size() >= 4 && IsSep(path[0]) && IsSep(path[1]) &&
                      (path[2] == '?' || path[2] == '.') && IsSep(path[3]);
  if (device) {
    at = 4;
    const std::string_view rest = path.substr(at);
    const bool unc = rest.size() >= 4 && (rest[0] | 0x20) == 'u' && (rest[1] | 0x20) == 'n' &&
                     (rest[2] | 0x20) == 'c' && IsSep(rest[3]);
    if (unc) return past_name(past_name(at + 4));
  } else if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
    return past_name(past_name(2));  // server and share
  }
  if (path.size() >= at + 2 && path[at + 1] == ':')
    return at + 2 + (path.size() > at + 2 && IsSep(path[at + 2]));
  if (device) return past_name(at);
  return !path.empty() && IsSep(path[0]) ? 1 : 0;
}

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
