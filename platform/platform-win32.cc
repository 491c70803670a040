// The Windows side of the platform layer.
//
// Texts are UTF-8 inside the program and UTF-16 only at the Win32 call. The
// conversion is WTF-8: an unpaired surrogate in a UTF-16 name becomes its
// three-byte generalized UTF-8 form and comes back as the same code unit, so
// every name the file system hands out can be handed back to it unchanged.
#include "platform/platform.h"
#include "platform/stdout_os.h"
#include "platform/utf8.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace platform {
namespace {

// ---- WTF-8 <-> UTF-16 ----------------------------------------------------------

constexpr wchar_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::string ToUtf8(const wchar_t* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = static_cast<uint16_t>(s[i]);
    if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(static_cast<uint16_t>(s[i + 1]))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(s[i + 1]) - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);  // a lone surrogate gets its WTF-8 form
  }
  return out;
}

std::string ToUtf8(const std::wstring& s) { return ToUtf8(s.data(), s.size()); }
std::string ToUtf8(const wchar_t* s) { return ToUtf8(s, wcslen(s)); }

// Decodes WTF-8. A byte sequence that is not valid becomes one U+FFFD per
// maximal invalid piece (the platform never hands out such texts).
std::wstring ToUtf16(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    unsigned char b = byte(i);
    if (b < 0x80) {
      out += static_cast<wchar_t>(b);
      ++i;
      continue;
    }
    size_t len;
    uint32_t c;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, c = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < len && i + k < n; ++k) {
      unsigned char t = byte(i + k);
      if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) break;
      c = (c << 6) | (t & 0x3F);
    }
    if (k < len) {
      out += kReplacement;
      i += k;
      continue;
    }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (c >> 10));
      out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

// The UTF-16 form of a path for a Win32 call. A text holding a NUL cannot be
// handed over: the call would see a shorter path and act on another file.
bool ToPathW(const std::string& path, std::wstring& out) {
  if (path.find('\0') != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  out = ToUtf16(path);
  return true;
}

std::string ErrorMessage(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string msg;
  if (n != 0 && text != nullptr) msg = ToUtf8(text, n);
  if (text != nullptr) LocalFree(text);
  while (!msg.empty() && (msg.back() == '\r' || msg.back() == '\n' || msg.back() == ' ')) {
    msg.pop_back();
  }
  if (msg.empty()) msg = "Windows error " + std::to_string(code);
  return msg;
}

// ---- Handles ----------------------------------------------------------------------

struct FindHandle {
  HANDLE h = INVALID_HANDLE_VALUE;
  FindHandle() = default;
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  }
};

struct FileHandle {
  HANDLE h = INVALID_HANDLE_VALUE;
  explicit FileHandle(HANDLE handle) : h(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
  }
};

struct LocalFreeDeleter {
  void operator()(void* p) const { LocalFree(p); }
};

// ---- Sorting --------------------------------------------------------------------

// What a text is compared by. Today the UTF-16 form, compared with
// CompareStringW; a sort key from LCMapStringEx could take its place here.
using SortKey = std::wstring;

SortKey MakeSortKey(const std::string& text) { return ToUtf16(text); }

int CompareSortKeys(const SortKey& a, const SortKey& b) {
  int r = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                         b.data(), static_cast<int>(b.size()));
  if (r == CSTR_LESS_THAN) return -1;
  if (r == CSTR_GREATER_THAN) return 1;
  if (r == CSTR_EQUAL) return 0;
  // The comparison failed (it cannot for valid arguments): fall back to the
  // order of the code units, so that the sort still gets a consistent order.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// ---- Standard output --------------------------------------------------------------

// The process's standard output handle: written as UTF-16 through
// WriteConsoleW when it is a console, as the UTF-8 bytes themselves
// otherwise. The handle is looked up at each write, so output follows
// SetStdHandle; its console mode is read again only when it changed.
class StdoutHandle {
 public:
  bool IsConsole() {
    Refresh();
    return console_;
  }

  void Write(std::string_view text) {
    Refresh();
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) Fail(ERROR_INVALID_HANDLE);
    if (console_) {
      WriteToConsole(ToUtf16(text));
    } else {
      WriteBytes(text);
    }
  }

 private:
  void Refresh() {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (known_ && h == handle_) return;
    DWORD mode = 0;
    handle_ = h;
    console_ = h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
    known_ = true;
  }

  [[noreturn]] static void Fail(DWORD code) {
    if (code == ERROR_SUCCESS) code = ERROR_WRITE_FAULT;
    throw OutputError(ErrorMessage(code));
  }

  void WriteBytes(std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
      DWORD done = 0;
      if (!WriteFile(handle_, p, chunk, &done, nullptr)) Fail(GetLastError());
      if (done == 0) Fail(ERROR_WRITE_FAULT);
      p += done;
      left -= done;
    }
  }

  // Console writes go in moderate pieces (older consoles refuse large ones),
  // never splitting a surrogate pair.
  void WriteToConsole(const std::wstring& text) {
    constexpr size_t kPiece = 8192;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t n = std::min(kPiece, text.size() - pos);
      if (pos + n < text.size() && IsHighSurrogate(static_cast<uint16_t>(text[pos + n - 1]))) --n;
      DWORD done = 0;
      if (!WriteConsoleW(handle_, text.data() + pos, static_cast<DWORD>(n), &done, nullptr)) {
        Fail(GetLastError());
      }
      if (done == 0) Fail(ERROR_WRITE_FAULT);
      pos += done;
    }
  }

  HANDLE handle_ = nullptr;
  bool console_ = false;
  bool known_ = false;
};

StdoutHandle& Stdout() {
  static StdoutHandle handle;
  return handle;
}

}  // namespace

// ---- Attributes -----------------------------------------------------------------

uint32_t GetAttributes(const std::string& path) {
  std::wstring w;
  if (!ToPathW(path, w)) return kInvalidAttributes;
  DWORD a = GetFileAttributesW(w.c_str());
  return a == INVALID_FILE_ATTRIBUTES ? kInvalidAttributes : static_cast<uint32_t>(a);
}

bool IsGoneDir(const std::string& path) {
  std::wstring w;
  if (!ToPathW(path, w)) return false;
  DWORD a = GetFileAttributesW(w.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
  DWORD e = GetLastError();
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

bool SetAttributes(const std::string& path, uint32_t attr) {
  std::wstring w;
  return ToPathW(path, w) && SetFileAttributesW(w.c_str(), attr) != 0;
}

OsError RemoveDir(const std::string& path) {
  std::wstring w;
  if (!ToPathW(path, w)) return ERROR_INVALID_NAME;
  return RemoveDirectoryW(w.c_str()) ? 0 : static_cast<OsError>(GetLastError());
}

DirIdentity GetDirIdentity(const std::string& path) {
  DirIdentity id;
  std::wstring w;
  if (!ToPathW(path, w)) return id;
  FileHandle file(CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.h == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.h, &info)) return id;
  id.volume = info.dwVolumeSerialNumber;
  id.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id.valid = true;
  return id;
}

// ---- Directory search --------------------------------------------------------------

struct DirSearch::Impl {
  FindHandle find;
  WIN32_FIND_DATAW data{};
  bool first_pending = false;
};

DirSearch::DirSearch(const std::string& pattern) : impl_(std::make_unique<Impl>()) {
  std::wstring w;
  if (!ToPathW(pattern, w)) return;
  HANDLE h = FindFirstFileExW(w.c_str(), FindExInfoBasic, &impl_->data, FindExSearchNameMatch,
                              nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
    // Systems before Windows 7 know neither the basic info level nor the
    // large fetch.
    h = FindFirstFileW(w.c_str(), &impl_->data);
  }
  impl_->find.h = h;
  impl_->first_pending = h != INVALID_HANDLE_VALUE;
}

DirSearch::~DirSearch() = default;

bool DirSearch::IsOpen() const { return impl_->find.h != INVALID_HANDLE_VALUE; }

bool DirSearch::Next(SearchEntry& entry) {
  if (!IsOpen()) return false;
  if (impl_->first_pending) {
    impl_->first_pending = false;
  } else if (!FindNextFileW(impl_->find.h, &impl_->data)) {
    return false;
  }
  entry.Name = ToUtf8(impl_->data.cFileName);
  entry.Attr = impl_->data.dwFileAttributes;
  return true;
}

// ---- Paths and texts ----------------------------------------------------------------

std::string ExpandPath(const std::string& path) {
  std::wstring w;
  if (!ToPathW(path, w)) return path;
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n;
  for (;;) {
    n = GetFullPathNameW(w.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return path;
    if (n < buf.size()) break;
    buf.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
  buf.resize(n);
  std::string out = ToUtf8(buf);
  if (out.size() >= 2 && out[1] == ':' && out[0] >= 'a' && out[0] <= 'z') {
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  }
  return out;
}

std::vector<int32_t> SortedOrder(int32_t count, const std::function<std::string_view(int32_t)>& text) {
  std::vector<SortKey> keys;
  keys.reserve(count);
  for (int32_t i = 0; i < count; ++i) keys.push_back(MakeSortKey(std::string(text(i))));
  std::vector<int32_t> order(count);
  for (int32_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return CompareSortKeys(keys[a], keys[b]) < 0; });
  return order;
}


bool MatchesMask(std::string_view mask, std::string_view name) {
  std::wstring m = ToUtf16(mask), n = ToUtf16(name);
  if (!m.empty()) CharUpperBuffW(m.data(), static_cast<DWORD>(m.size()));
  if (!n.empty()) CharUpperBuffW(n.data(), static_cast<DWORD>(n.size()));
  size_t mi = 0, ni = 0, star = std::wstring::npos, mark = 0;
  while (ni < n.size()) {
    if (mi < m.size() && (m[mi] == L'?' || m[mi] == n[ni])) {
      ++mi, ++ni;
    } else if (mi < m.size() && m[mi] == L'*') {
      star = mi++;
      mark = ni;
    } else if (star != std::wstring::npos) {
      mi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == L'*') ++mi;
  return mi == m.size();
}

bool IsNotFoundError(OsError code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY;
}

bool IsAccessError(OsError code) { return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION; }

int CompareTexts(std::string_view a, std::string_view b) {
  return CompareSortKeys(MakeSortKey(std::string(a)), MakeSortKey(std::string(b)));
}

// ---- Process ----------------------------------------------------------------------------

int32_t ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  int32_t n = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process; process &= process - 1) ++n;
  return n < 1 ? 1 : n;
}

void InitProcess() {
  // No "insert a disk" or critical-error boxes for a drive that is not
  // ready: the search simply fails. Console output needs nothing global, as
  // it goes through WriteConsoleW.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

namespace {

std::string ModulePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) {
      buf.resize(n);
      return ToUtf8(buf);
    }
    if (buf.size() >= 0x10000) return std::string();  // no module path is that long
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::vector<std::string> ProcessArgs() {
  std::vector<std::string> args;
  int argc = 0;
  std::unique_ptr<wchar_t*, LocalFreeDeleter> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
  if (argv) {
    args.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) args.push_back(ToUtf8(argv.get()[i]));
  }
  std::string exe = ModulePath();
  if (!exe.empty()) {
    if (args.empty()) {
      args.push_back(std::move(exe));
    } else {
      args[0] = std::move(exe);
    }
  }
  return args;
}

std::string RawCommandLine() { return ToUtf8(GetCommandLineW()); }

void SetMainArgs(int, char**) {}

void OpenUrl(const std::string& url) {
  ShellExecuteA(nullptr, "open", url.c_str(), "", "", 5);
}

// ---- Standard output ----------------------------------------------------------------------

void WriteStdout(std::string_view text) { Stdout().Write(text); }

bool StdoutIsTerminal() { return Stdout().IsConsole(); }

}  // namespace platform
