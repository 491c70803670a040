// The platform layer: everything Vacora asks of the operating system.
//
// Texts crossing this interface are UTF-8 byte strings (on Windows, WTF-8, so
// that names holding unpaired UTF-16 surrogates survive the round trip).
// Paths handed in are in the form the OS call takes: on Windows the caller
// puts them into long-path form first; on POSIX they go as they are, and the
// implementation descends with openat when a path is longer than PATH_MAX.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- Conventions of the platform -------------------------------------------

#ifdef _WIN32
inline constexpr char kPathSep = '\\';
inline constexpr std::string_view kLineBreak = "\r\n";
inline constexpr std::string_view kLongPathPrefix = "\\\\?\\";
inline constexpr std::string_view kOptionPrefixChars = "-/";
inline constexpr std::string_view kExeNameSeparators = "\\/:";
inline constexpr std::string_view kPlatformTag = "[Win 64-bit]";
inline constexpr std::string_view kSampleDir = "D:\\SomeDir";
inline constexpr std::string_view kCurrentDirArg = ".\\";
// Whether directories carry read-only, hidden and system attributes.
inline constexpr bool kHasSpecialAttributes = true;
#else
inline constexpr char kPathSep = '/';
inline constexpr std::string_view kLineBreak = "\n";
inline constexpr std::string_view kLongPathPrefix = "";
inline constexpr std::string_view kOptionPrefixChars = "-";
inline constexpr std::string_view kExeNameSeparators = "/";
#ifdef __APPLE__
inline constexpr std::string_view kPlatformTag = "[macOS 64-bit]";
#else
inline constexpr std::string_view kPlatformTag = "[Linux 64-bit]";
#endif
inline constexpr std::string_view kSampleDir = "/data/SomeDir";
inline constexpr std::string_view kCurrentDirArg = "./";
inline constexpr bool kHasSpecialAttributes = false;
#endif

// ---- Attributes ---------------------------------------------------------------

inline constexpr uint32_t kAttrReadOnly = 0x1;
inline constexpr uint32_t kAttrHidden = 0x2;
inline constexpr uint32_t kAttrSystem = 0x4;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrReparsePoint = 0x400;
// What an attribute query returns when it fails (all 32 bits set).
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// Attribute bits of `path`, or kInvalidAttributes. On POSIX: the directory
// bit when the path (links followed) is a directory, the reparse-point bit
// when the path itself is a symbolic link.
uint32_t GetAttributes(const std::string& path);
// Writes attribute bits; false on failure. On POSIX it changes nothing.
bool SetAttributes(const std::string& path, uint32_t attr);
// Removes an empty directory, or a directory link itself (never its
// target). False when the OS refuses.
bool RemoveDir(const std::string& path);
// One removal call whose outcome the caller can act on: Removed, Gone (the
// path did not exist), or Refused (anything else, a directory that is not
// empty included). `is_link` says what the listing saw: a directory link is
// removed as a link (on Windows the same call serves both).
enum class RemoveOutcome { Removed, Gone, Refused };
RemoveOutcome RemoveListedDir(const std::string& path, bool is_link);
// True when `path` is known not to be an existing directory: it does not
// exist, or it is something else. A query that fails for another reason
// (access denied, a link that cannot be resolved) proves nothing: false.
bool IsGoneDir(const std::string& path);
inline bool IsExistingDir(const std::string& path) {
  uint32_t a = GetAttributes(path);
  return a != kInvalidAttributes && (a & kAttrDirectory) != 0;
}

// Identity of a directory (volume and file index on Windows, device and
// inode on POSIX), links followed. `valid` is false when it cannot be read.
struct DirIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool valid = false;
  bool operator==(const DirIdentity& o) const {
    return valid && o.valid && volume == o.volume && file == o.file;
  }
};
DirIdentity GetDirIdentity(const std::string& path);

// ---- Directory search ---------------------------------------------------------

struct SearchEntry {
  std::string Name;
  uint32_t Attr = 0;
};

// One open directory search on a pattern "dir<sep>mask" (FindFirstFileW on
// Windows; opendir plus a "*"/"?" case-insensitive match on POSIX). Every
// entry is delivered, "." and ".." and hidden ones included. The OS handle
// is closed exactly once, by the destructor.
class DirSearch {
 public:
  explicit DirSearch(const std::string& pattern);
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // False when the search could not be opened.
  bool IsOpen() const;
  // The next entry; false at the end of the directory or on any error.
  bool Next(SearchEntry& entry);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// ---- Paths and texts ------------------------------------------------------------

// The absolute form of `path` against the current directory (GetFullPathNameW
// on Windows; lexical resolution of ".", ".." and repeated "/" on POSIX).
std::string ExpandPath(const std::string& path);

// Sorts ascending with the platform's case-insensitive collation; a path
// always sorts before every path that extends it with a separator and
// further names.
void SortTexts(std::vector<std::string>& texts);
// The comparison SortTexts uses: negative, zero or positive.
int CompareTexts(const std::string& a, const std::string& b);
// The order SortTexts would give `count` texts, as their indexes; `text`
// yields text i, and may be asked for it many times.
std::vector<int32_t> SortedOrder(int32_t count, const std::function<std::string_view(int32_t)>& text);

// ---- Process ----------------------------------------------------------------------

// Sets the process's code pages to UTF-8 where the platform has them.
void InitProcess();
// The process's argument list, entry 0 the program's path, as UTF-8.
std::vector<std::string> ProcessArgs();
// The raw command line (GetCommandLineW on Windows; rebuilt from argv on
// POSIX the way the parser's asArgList text is).
std::string RawCommandLine();
// Hands argc/argv from main to the POSIX build (Windows reads its own).
void SetMainArgs(int argc, char** argv);
// Ends the process now with `code`, flushing standard output first (a
// failure of that flush is ignored).
[[noreturn]] void ExitNow(int code);
// Opens `url` in the default browser; its outcome is ignored.
void OpenUrl(const std::string& url);

// ---- Standard output -------------------------------------------------------------

// Thrown when standard output cannot be written.
struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where the program's output goes. Write buffers; Flush writes all that is
// buffered; FlushIfInteractive does so only when the output is a terminal or
// console, so a progress piece shows there at once and costs nothing when the
// output is a file or a pipe. Failures throw OutputError.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Write(std::string_view text) = 0;
  virtual void Flush() = 0;
  virtual void FlushIfInteractive() = 0;
  // Whether the output is a terminal or console that a person watches.
  virtual bool IsInteractive() { return false; }
};

// The sink in use: standard output unless a test installed another.
OutputSink& Out();
// Installs `sink` (not owned) in place of standard output; nullptr restores it.
void SetOutputSinkForTesting(OutputSink* sink);

}  // namespace platform
