// The Windows side of the platform layer.
//
// Texts are UTF-8 inside the program and UTF-16 only at the Win32 call. The
// conversion is WTF-8: an unpaired surrogate in a UTF-16 name becomes its
// three-byte generalized UTF-8 form and comes back as the same code unit, so
// every name the file system hands out can be handed back to it unchanged.
#include "platform/os_path.h"
#include "platform/platform.h"
#include "platform/stdout_os.h"
#include "platform/utf8.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <knownfolders.h>
#include <winternl.h>

#include <algorithm>
#include <initializer_list>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

// Not declared by <winternl.h>; exported by ntdll.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc,
                                               PVOID apc_context, PIO_STATUS_BLOCK io, PVOID buffer,
                                               ULONG length, FILE_INFORMATION_CLASS info_class,
                                               BOOLEAN single_entry, PUNICODE_STRING file_name,
                                               BOOLEAN restart_scan);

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
  while (i < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) [[likely]] {
      out += static_cast<wchar_t>(b);
      ++i;
      continue;
    }
    uint32_t c;
    size_t bad = 0;
    const size_t len = DecodeUtf8(s, i, c, true, bad);
    if (len == 0) {
      out += kReplacement;
      i += bad;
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

// ---- Path forms -------------------------------------------------------------------
//
// Paths come in as the user writes them ("D:\data", "\\server\share\data")
// and go to the OS in the long-path form ("\\?\D:\data",
// "\\?\UNC\server\share\data"), which lifts the classic limit of 260
// characters and takes every name as it is (reserved device names, names
// ending in a dot or a space). What goes back to the user never carries the
// prefix where a form without it names the same directory.

constexpr std::string_view kLongPrefix = "\\\\?\\";
constexpr std::string_view kLongUncPrefix = "\\\\?\\UNC\\";

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Whether the names after a path's root are plain ones: no "." or "..", and
// no empty name but after a trailing separator. The long-path form takes
// names literally, so only then does it name what the path names.
bool PlainNames(std::string_view rest) {
  for (size_t i = 0; i < rest.size();) {
    size_t j = i;
    while (j < rest.size() && !IsSep(rest[j])) ++j;
    const std::string_view name = rest.substr(i, j - i);
    if (name == "." || name == ".." || (name.empty() && j < rest.size())) return false;
    i = j + 1;
  }
  return true;
}

// The long-path form of `path`: a drive path gets "\\?\", a network path
// "\\?\UNC\" in place of its two leading separators, "/" becoming "\".
// A path already in a device or long-path form, a relative one, and one
// whose names are not plain go as they are.
std::string LongForm(const std::string& path) {
  std::string out;
  std::string_view rest;
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                     path[1] == ':' && IsSep(path[2]);
  const bool unc = path.size() >= 3 && IsSep(path[0]) && IsSep(path[1]) && !IsSep(path[2]) &&
                   !((path[2] == '?' || path[2] == '.') && (path.size() == 3 || IsSep(path[3])));
  if (drive) {
    out.assign(kLongPrefix).append(path, 0, 2).push_back('\\');
    rest = std::string_view(path).substr(3);
  } else if (unc) {
    out.assign(kLongUncPrefix);
    rest = std::string_view(path).substr(2);
  } else {
    return path;
  }
  if (!PlainNames(rest)) return path;
  for (char c : rest) out.push_back(IsSep(c) ? '\\' : c);
  return out;
}

// `path` as the user writes it: without the long-path prefix where LongForm
// gives the same path back; otherwise unchanged.
std::string UserForm(const std::string& path) {
  if (!path.starts_with(kLongPrefix)) return path;
  std::string canon = path;  // "UNC" in any case, as the OS takes it
  const size_t at = kLongPrefix.size();
  if (canon.size() > at + 3 && canon[at + 3] == '\\' && _strnicmp(canon.c_str() + at, "unc", 3) == 0)
    canon.replace(at, 3, "UNC");
  const std::string user =
      canon.starts_with(kLongUncPrefix) ? "\\\\" + canon.substr(kLongUncPrefix.size()) : canon.substr(at);
  return LongForm(user) == canon ? user : path;
}

// The UTF-16 form of a text for a Win32 call. A text holding a NUL cannot be
// handed over: the call would see a shorter path and act on another file.
bool ToTextW(const std::string& text, std::wstring& out) {
  if (text.find('\0') != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  out = ToUtf16(text);
  return true;
}

// The UTF-16 long-path form of a path for a Win32 call.
bool ToPathW(const std::string& path, std::wstring& out) { return ToTextW(LongForm(path), out); }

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
  FileHandle() = default;
  explicit FileHandle(HANDLE handle) : h(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (ok()) CloseHandle(h);
  }
  bool ok() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  // Hands the handle over to a new owner.
  HANDLE release() { return std::exchange(h, INVALID_HANDLE_VALUE); }
};

struct LocalFreeDeleter {
  void operator()(void* p) const { LocalFree(p); }
};

// ---- Sorting --------------------------------------------------------------------

// What a text is compared by. Today the UTF-16 form, compared with
// CompareStringW and then by code units; a sort key from LCMapStringEx
// could take its place here.
using SortKey = std::wstring;

SortKey MakeSortKey(const std::string& text) { return ToUtf16(text); }

int CompareSortKeys(const SortKey& a, const SortKey& b) {
  int r = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                         static_cast<int>(b.size()));
  if (r == CSTR_LESS_THAN) return -1;
  if (r == CSTR_GREATER_THAN) return 1;
  // The collation ties texts that differ ("ss", "\u00DF" and "\u1E9E"; a
  // precomposed letter and its decomposed form; a soft hyphen): ties, and a
  // comparison that failed (it cannot for valid arguments), go by the code
  // units, so that only equal texts compare equal and every order made with
  // it is the same whatever the order of its input.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// ---- Writing to a standard handle ------------------------------------------------

// A write to standard output in progress: since when it began or a piece
// last went out (0: none), watched after an interrupt (see OnConsoleEvent).
std::atomic<ULONGLONG> g_write_ms{0};
std::atomic<bool> g_interrupted{false};

class WriteWatch {
 public:
  WriteWatch() { g_write_ms.store(GetTickCount64()); }
  ~WriteWatch() { g_write_ms.store(0); }
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;
};

void NoteWriteProgress() {
  if (g_write_ms.load() != 0) g_write_ms.store(GetTickCount64());
}

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// Whether a failed write to a pipe or file is final: the reader is gone, the
// disk is full, the handle is no use. Anything else is tried again a few
// times before it counts as a failure.
bool FinalWriteError(DWORD e) {
  return e == ERROR_BROKEN_PIPE || e == ERROR_NO_DATA || e == ERROR_DISK_FULL ||
         e == ERROR_HANDLE_DISK_FULL || e == ERROR_INVALID_HANDLE || e == ERROR_ACCESS_DENIED;
}

// Writes all of `text` to a file or pipe; 0, or the error that stopped it.
DWORD WriteBytes(HANDLE h, std::string_view text) {
  constexpr int kTries = 5;
  const char* p = text.data();
  size_t left = text.size();
  int tries = 0;
  while (left > 0) {
    // After an interrupt, in small pieces, so that a reader that drains
    // slowly still counts as progress.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, g_interrupted.load() ? 4096 : 1u << 30));
    DWORD done = 0;
    const DWORD e =
        WriteFile(h, p, chunk, &done, nullptr) ? (done == 0 ? ERROR_WRITE_FAULT : 0) : GetLastError();
    if (e != 0) {
      if (FinalWriteError(e) || ++tries >= kTries) return e;
      Sleep(1);
      continue;
    }
    tries = 0;
    NoteWriteProgress();
    p += done;
    left -= done;
  }
  return 0;
}

// Writes all of `text` to a console, in moderate pieces (older consoles
// refuse large ones) that never split a surrogate pair; 0, or the error.
DWORD WriteConsoleText(HANDLE h, const std::wstring& text) {
  constexpr size_t kPiece = 8192;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t n = std::min(kPiece, text.size() - pos);
    if (pos + n < text.size() && IsHighSurrogate(static_cast<uint16_t>(text[pos + n - 1]))) --n;
    DWORD done = 0;
    if (!WriteConsoleW(h, text.data() + pos, static_cast<DWORD>(n), &done, nullptr)) return GetLastError();
    if (done == 0) return ERROR_WRITE_FAULT;
    NoteWriteProgress();
    pos += done;
  }
  return 0;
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
    WriteWatch watch;
    DWORD e = console_ ? WriteConsoleText(handle_, ToUtf16(text)) : WriteBytes(handle_, text);
    if (e != 0) Fail(e);
  }

 private:
  void Refresh() {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (known_ && h == handle_) return;
    handle_ = h;
    console_ = platform::IsConsole(h);
    known_ = true;
  }

  [[noreturn]] static void Fail(DWORD code) {
    if (code == ERROR_SUCCESS) code = ERROR_WRITE_FAULT;
    throw OutputError(OsErrorMessage(static_cast<OsError>(code)));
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

namespace detail {

bool ToOsPath(const std::string& path, std::wstring& out) { return ToPathW(path, out); }
std::string FromOsText(const wchar_t* text) { return ToUtf8(text); }

}  // namespace detail

uint32_t GetAttributes(const std::string& path) {
  std::wstring w;
  if (!ToPathW(path, w)) return kInvalidAttributes;
  DWORD a = GetFileAttributesW(w.c_str());
  return a == INVALID_FILE_ATTRIBUTES ? kInvalidAttributes : static_cast<uint32_t>(a);
}

namespace {
bool FinalPath(HANDLE h, std::wstring& path, size_t& root);
}  // namespace

void ProbeEntries(const std::string& path, const std::vector<std::string_view>& names,
                  const std::function<void(std::string_view name, EntryKind kind)>& fn) {
  std::string pattern = path;
  if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) pattern += '\\';
  pattern += '*';
  std::wstring w;
  if (!ToPathW(pattern, w)) return;
  WIN32_FIND_DATAW data{};
  FindHandle find;
  find.h = FindFirstFileExW(w.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find.h == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring found = data.cFileName;
    for (const std::string_view name : names) {
      const std::wstring want = ToUtf16(name);
      if (CompareStringOrdinal(found.data(), static_cast<int>(found.size()), want.data(),
                               static_cast<int>(want.size()), TRUE) != CSTR_EQUAL)
        continue;
      const DWORD a = data.dwFileAttributes;
      fn(name, (a & FILE_ATTRIBUTE_DIRECTORY) == 0  ? EntryKind::Other
               : (a & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::DirLink
                                                    : EntryKind::Dir);
    }
  } while (FindNextFileW(find.h, &data));
}

bool GetListingIdentity(const std::string& path, FileId& id) {
  OsError error = 0;
  const DirHandle dir = DirHandle::OpenPath(path, error);
  return dir.IsOpen() && dir.Id(id);
}

bool GetDirIdentity(const std::string& path, FileId& id, std::string& final_path) {
  final_path.clear();
  std::wstring w;
  if (!ToPathW(path, w)) return false;
  FileHandle file(CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.h == INVALID_HANDLE_VALUE) return false;
  // FILE_ID_INFO of Windows 8 and later (the build targets Windows 7, where
  // the call fails and the 64-bit index is used).
  struct {
    ULONGLONG VolumeSerialNumber;
    BYTE Identifier[16];
  } full;
  constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
  BY_HANDLE_FILE_INFORMATION info;
  id = {};
  if (GetFileInformationByHandleEx(file.h, kFileIdInfo, &full, sizeof full)) {
    id.volume = full.VolumeSerialNumber;
    std::memcpy(&id.file, full.Identifier, sizeof id.file);
    std::memcpy(&id.file_high, full.Identifier + sizeof id.file, sizeof id.file_high);
  } else if (GetFileInformationByHandle(file.h, &info)) {
    id.volume = info.dwVolumeSerialNumber;
    id.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  } else {
    return false;
  }
  std::wstring final_w;
  size_t root = 0;
  if (FinalPath(file.h, final_w, root)) final_path = ToUtf8(final_w);
  return true;
}

// ---- Handle-based directory access -------------------------------------------

std::string OsErrorMessage(OsError code) {
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  std::string msg;
  for (DWORD lang : {static_cast<DWORD>(MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)), DWORD{0}}) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(flags, nullptr, static_cast<DWORD>(code), lang,
                             reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::unique_ptr<wchar_t, LocalFreeDeleter> owner(text);
    if (n != 0 && text != nullptr) {
      msg = ToUtf8(text, n);
      break;
    }
  }
  // The text is one line of the report: a line break inside becomes a
  // blank, and the one at its end goes.
  std::string line;
  for (char c : msg) {
    if (c != '\r' && c != '\n') {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line.empty() ? "Error " + std::to_string(code) : line;
}

namespace {

// Access and options of the NT calls below; every open shares everything, so
// that the walk never stands in another program's way.
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kListAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kOpenOptions = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;
constexpr NTSTATUS kStatusNoMoreFiles = static_cast<NTSTATUS>(0x80000006L);
constexpr NTSTATUS kStatusNoSuchFile = static_cast<NTSTATUS>(0xC000000FL);
// The disposition class that removes the name at once (POSIX semantics),
// known from Windows 10 on; older systems refuse the class as invalid.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
// Attributes that FileBasicInfo may set.
constexpr DWORD kSettableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr DWORD kSpecialAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

bool IsNotFound(DWORD e) { return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND; }

// The directory listing call of ntdll, which takes a name to look for.
constexpr auto kFileIdBothDirectoryInformation = static_cast<FILE_INFORMATION_CLASS>(37);
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc,
                                               PVOID apc_context, PIO_STATUS_BLOCK io, PVOID info,
                                               ULONG length, FILE_INFORMATION_CLASS info_class,
                                               BOOLEAN single_entry, PUNICODE_STRING file_name,
                                               BOOLEAN restart);

// Opens the entry `name` of the open directory `dir` by that one name (an NT
// open relative to the handle), so no path is resolved again. `name` must be
// a single entry name: an empty one would open `dir` itself, and a
// separator, a colon (a stream) or a dot name would reach something else.
DWORD OpenRelative(HANDLE dir, std::string_view name, ACCESS_MASK access, ULONG options, FileHandle& out,
                   ULONG share = kShareAll) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("\\/:\0", 4)) != std::string_view::npos) {
    return ERROR_INVALID_NAME;
  }
  std::wstring w = ToUtf16(name);
  if (w.size() > 0x7FFF) return ERROR_FILENAME_EXCED_RANGE;
  UNICODE_STRING us;
  us.Buffer = w.data();
  us.Length = static_cast<USHORT>(w.size() * sizeof(wchar_t));
  us.MaximumLength = us.Length;
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE h = nullptr;
  NTSTATUS st = NtOpenFile(&h, access, &oa, &io, share, options);
  if (st < 0) return RtlNtStatusToDosError(st);
  out.h = h;
  return 0;
}

EntryKind KindOfAttributes(DWORD attr) {
  if ((attr & FILE_ATTRIBUTE_DIRECTORY) == 0) return EntryKind::Other;
  return (attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::DirLink : EntryKind::Dir;
}

// Whether an entry with these attributes, seen by an open or a listing, may
// be a plain file: no directory, no reparse point (a link).
bool PlainAttributes(DWORD attr) {
  return (attr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

uint64_t FileIndex(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

DWORD AttributesOf(HANDLE h, DWORD& attr) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return GetLastError();
  attr = tag.FileAttributes;
  return 0;
}

bool SetBasicAttributes(HANDLE h, DWORD attr) {
  FILE_BASIC_INFO basic{};  // zero times: left as they are
  basic.FileAttributes = attr & kSettableAttributes;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Marks the object for deletion, which takes effect when its last handle
// closes; 0, or the OS's refusal (a directory that is not empty, access
// denied, ...).
DWORD MarkForDeletion(HANDLE h) {
  struct {
    DWORD Flags;
  } posix{kDispositionDelete | kDispositionPosixSemantics};
  if (SetFileInformationByHandle(h, kFileDispositionInfoEx, &posix, sizeof posix)) return 0;
  DWORD e = GetLastError();
  if (e != ERROR_INVALID_PARAMETER && e != ERROR_INVALID_FUNCTION && e != ERROR_NOT_SUPPORTED) return e;
  FILE_DISPOSITION_INFO classic{TRUE};
  if (SetFileInformationByHandle(h, FileDispositionInfo, &classic, sizeof classic)) return 0;
  e = GetLastError();
  return e != 0 ? e : ERROR_ACCESS_DENIED;
}

// The final path of an open directory (links resolved) and the length of its
// root; see below.
bool FinalPath(HANDLE h, std::wstring& path, size_t& root);

// Whether the open file `file` is the entry `name` of the open directory
// `dir` itself and not what a link there leads to: its final path is the
// directory's and the name. Wine shows a Linux symbolic link to a file as a
// plain file, and an open of it reaches the target (where a deletion then
// removes the target).
bool IsOwnEntry(HANDLE dir, HANDLE file, std::string_view name) {
  std::wstring d, f;
  size_t dir_root = 0, file_root = 0;
  if (!FinalPath(dir, d, dir_root) || !FinalPath(file, f, file_root)) return false;
  if (d.back() != L'\\') d += L'\\';
  const std::wstring w = ToUtf16(name);
  if (f.size() != d.size() + w.size()) return false;
  const auto same = [](const wchar_t* a, const wchar_t* b, size_t n) {
    return CompareStringOrdinal(a, static_cast<int>(n), b, static_cast<int>(n), TRUE) == CSTR_EQUAL;
  };
  return same(f.data(), d.data(), d.size()) && same(f.data() + d.size(), w.data(), w.size());
}

// The first step of a removal: what stands at the name is checked against the
// listing and, when it is the listed object, marked for deletion. The
// handle closes on return, which carries the deletion out.
struct Marked {
  bool done = false;     // marked; the outcome is then read from the disk
  RemoveResult result;   // the outcome when not marked
  uint64_t file = 0;     // the marked object's file index
  DWORD attr = 0;        // its attributes before the removal
  bool cleared = false;  // its special attributes were cleared
};

// `kind` Other: a plain file on the volume `expected_volume`.
Marked MarkListedChild(HANDLE dir, std::string_view name, EntryKind kind, uint64_t expected_file,
                       bool clear_special, uint64_t expected_volume = 0) {
  Marked m;
  const ULONG options = kOpenOptions | FILE_OPEN_REPARSE_POINT;
  const ACCESS_MASK access = DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  FileHandle child;
  DWORD e = OpenRelative(dir, name, access | (clear_special ? FILE_WRITE_ATTRIBUTES : 0), options, child);
  // Without the right to change attributes the removal may still be allowed.
  if (e == ERROR_ACCESS_DENIED && clear_special) e = OpenRelative(dir, name, access, options, child);
  if (IsNotFound(e)) {
    m.result = {RemoveStatus::Gone, 0};
    return m;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (e == 0 && !GetFileInformationByHandle(child.h, &info)) e = GetLastError();
  if (e != 0) {
    m.result = {RemoveStatus::Refused, static_cast<OsError>(e)};
    return m;
  }
  m.file = FileIndex(info);
  m.attr = info.dwFileAttributes;
  if (kind == EntryKind::Other) {
    // A plain file: one hard link, no reparse point; one that carries the
    // special attributes only when they may be cleared.
    if (!PlainAttributes(m.attr) || info.nNumberOfLinks != 1 || m.file != expected_file ||
        info.dwVolumeSerialNumber != expected_volume ||
        (!clear_special && (m.attr & kSpecialAttributes) != 0) || !IsOwnEntry(dir, child.h, name)) {
      m.result = {RemoveStatus::Changed, 0};
      return m;
    }
  }
  const EntryKind want = kind == EntryKind::DirLink ? EntryKind::DirLink
                         : kind == EntryKind::Dir   ? EntryKind::Dir
                                                    : EntryKind::Other;
  const EntryKind found = KindOfAttributes(m.attr);
  const bool same = expected_file == 0 || m.file == expected_file;
  if (want == EntryKind::DirLink && found == EntryKind::Dir && expected_file != 0 && same) {
    // The open reached the link's target although the link itself was asked
    // for (Wine does so with a Unix symbolic link): deleting through this
    // handle would remove the target.
    m.result = {RemoveStatus::Refused, ERROR_NOT_SUPPORTED};
    return m;
  }
  if (found != want || !same) {
    m.result = {RemoveStatus::Changed, 0};
    return m;
  }
  if (clear_special && (m.attr & kSpecialAttributes) != 0) {
    m.cleared = SetBasicAttributes(child.h, m.attr & ~kSpecialAttributes);
  }
  e = MarkForDeletion(child.h);
  if (e != 0) {
    if (m.cleared) SetBasicAttributes(child.h, m.attr);
    m.result = {RemoveStatus::Refused, static_cast<OsError>(e)};
    return m;
  }
  m.done = true;
  return m;
}

// Reads the entries of the directory `dir` that match `name` (the file
// system's own lookup: case ignored where the directory ignores it, and a
// short 8.3 name matching its entry), calling `fn` for each until it
// returns false. The query runs on a handle of its own, so that its name
// mask is its own, and opens no entry. 0, or the error that ended the read.
DWORD ReadMatching(HANDLE dir, std::string_view name,
                   const std::function<bool(const FILE_ID_BOTH_DIR_INFO&)>& fn) {
  std::wstring w = ToUtf16(name);
  if (name.empty() || w.size() > 0x7FFF) return ERROR_INVALID_NAME;
  UNICODE_STRING none{0, 0, nullptr};
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &none, 0, dir, nullptr);
  IO_STATUS_BLOCK io;
  FileHandle again;
  NTSTATUS st = NtOpenFile(&again.h, FILE_LIST_DIRECTORY | SYNCHRONIZE, &oa, &io, kShareAll,
                           kOpenOptions | FILE_DIRECTORY_FILE);
  if (st < 0) {
    again.h = INVALID_HANDLE_VALUE;
    return RtlNtStatusToDosError(st);
  }
  UNICODE_STRING mask;
  mask.Buffer = w.data();
  mask.Length = static_cast<USHORT>(w.size() * sizeof(wchar_t));
  mask.MaximumLength = mask.Length;
  constexpr ULONG kBufferBytes = 16 * 1024;
  std::unique_ptr<LONGLONG[]> buffer(new LONGLONG[kBufferBytes / sizeof(LONGLONG)]);
  const char* const base = reinterpret_cast<const char*>(buffer.get());
  for (bool first = true;; first = false) {
    st = NtQueryDirectoryFile(again.h, nullptr, nullptr, nullptr, &io, buffer.get(), kBufferBytes,
                              FileIdBothDirectoryInformation, FALSE, first ? &mask : nullptr, first);
    if (st == kStatusNoMoreFiles || st == kStatusNoSuchFile) return 0;
    if (st < 0) return RtlNtStatusToDosError(st);
    for (size_t pos = 0;;) {
      const auto* d = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(base + pos);
      if (!fn(*d)) return 0;
      if (d->NextEntryOffset == 0) break;
      pos += d->NextEntryOffset;
    }
  }
}

// Whether the directory `dir` lists an entry matching `name` with the file
// index `file`. Nothing when that cannot be told: the read failed (`error`
// set), or a matching entry comes without a file index (Wine gives none for
// a Linux mount point). With `only`, true needs the entry to be the only one
// the name matches: where several do (Wine shows names that are not valid
// UTF-8 with U+FFFD, so two entries may share one name), the name does not
// tell which of them an open reaches.
std::optional<bool> ListsEntryWithId(HANDLE dir, std::string_view name, uint64_t file, DWORD& error,
                                     bool only = false) {
  bool unknown = false, found = false;
  size_t matches = 0;
  error = ReadMatching(dir, name, [&](const FILE_ID_BOTH_DIR_INFO& d) {
    const auto listed = static_cast<uint64_t>(d.FileId.QuadPart);
    ++matches;
    if (listed == file) found = true;
    if (listed == 0) unknown = true;
    return only || !found;
  });
  if (error != 0) return std::nullopt;
  if (found) return !only || matches == 1;
  if (unknown) return std::nullopt;
  return false;
}

}  // namespace

DirHandle::DirHandle(Native h) : h_(h) {}

// Handles belong to the whole process on Windows.
bool DirHandle::UsableHere() const { return true; }

// Every thread uses a handle as it is: there is nothing to copy it from.
DirHandle DirHandle::CopyHere(OsError& error) const {
  error = ERROR_NOT_SUPPORTED;
  return DirHandle();
}

void UseOwnHandleTableAndCredentials() {}

DirHandle::~DirHandle() {
  if (h_ != kInvalid) CloseHandle(h_);
}

DirHandle::DirHandle(DirHandle&& o) noexcept : h_(std::exchange(o.h_, kInvalid)) {}

DirHandle& DirHandle::operator=(DirHandle&& o) noexcept {
  if (this != &o) {
    if (h_ != kInvalid) CloseHandle(h_);
    h_ = std::exchange(o.h_, kInvalid);
  }
  return *this;
}

DirHandle DirHandle::OpenPath(const std::string& path, OsError& error) {
  std::wstring w;
  if (!ToPathW(path, w)) {
    error = ERROR_INVALID_NAME;
    return DirHandle();
  }
  FileHandle dir(CreateFileW(w.c_str(), kListAccess, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  DWORD e = dir.ok() ? 0 : GetLastError();
  DWORD attr = 0;
  if (e == 0) e = AttributesOf(dir.h, attr);
  if (e == 0 && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0) e = ERROR_DIRECTORY;
  error = static_cast<OsError>(e);
  return e == 0 ? DirHandle(dir.release()) : DirHandle();
}

DirHandle DirHandle::OpenChild(std::string_view name, bool follow_link, OsError& error) const {
  FileHandle child;
  const ULONG options = kOpenOptions | FILE_DIRECTORY_FILE | (follow_link ? 0 : FILE_OPEN_REPARSE_POINT);
  DWORD e = OpenRelative(h_, name, kListAccess, options, child);
  if (e == 0 && !follow_link) {
    // A reparse point opened as itself: a link that must not be followed.
    DWORD attr = 0;
    e = AttributesOf(child.h, attr);
    if (e == 0 && (attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0) e = ERROR_CANT_ACCESS_FILE;
  }
  error = static_cast<OsError>(e);
  return e == 0 ? DirHandle(child.release()) : DirHandle();
}

DirHandle DirHandle::OpenParent(OsError& error) const {
  // An open relative to a handle names entries inside it only.
  error = ERROR_NOT_SUPPORTED;
  return DirHandle();
}

namespace {

// The directory's own entry for `name`, as its listing shows it: its
// attributes, its file index and the directory's volume. An open of the
// entry may reach a link's target (Wine does so with a Unix symbolic link).
// A handle of its own keeps the name as its search mask.
DWORD ListedEntry(HANDLE h, std::string_view name, DWORD& attr, FileId& id) {
  if (name.empty() || name.find_first_of(std::string_view("\\/:*?<>\"\0", 9)) != std::string_view::npos)
    return ERROR_INVALID_NAME;
  FileHandle dir(ReOpenFile(h, kListAccess, kShareAll, FILE_FLAG_BACKUP_SEMANTICS));
  if (!dir.ok()) return GetLastError();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(dir.h, &info)) return GetLastError();
  std::wstring w = ToUtf16(name);
  UNICODE_STRING mask;
  mask.Buffer = w.data();
  mask.Length = static_cast<USHORT>(w.size() * sizeof(wchar_t));
  mask.MaximumLength = mask.Length;
  alignas(8) char buffer[sizeof(FILE_ID_BOTH_DIR_INFO) + 0x10000];
  IO_STATUS_BLOCK io;
  const NTSTATUS st = NtQueryDirectoryFile(dir.h, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                                           kFileIdBothDirectoryInformation, TRUE, &mask, TRUE);
  if (st < 0) return RtlNtStatusToDosError(st);
  const auto* d = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer);
  attr = d->FileAttributes;
  id.volume = info.dwVolumeSerialNumber;
  id.file = static_cast<uint64_t>(d->FileId.QuadPart);
  return 0;
}

}  // namespace

OsError DirHandle::LookAtChild(std::string_view name, EntryKind& kind, FileId& id) const {
  DWORD attr = 0;
  const DWORD e = ListedEntry(h_, name, attr, id);
  if (e != 0) return static_cast<OsError>(e);
  kind = KindOfAttributes(attr);
  return 0;
}

bool DirHandle::PlainFileId(std::string_view name, FileId& id) const {
  DWORD listed_attr = 0;
  FileId listed;
  if (ListedEntry(h_, name, listed_attr, listed) != 0 || !PlainAttributes(listed_attr)) return false;
  FileHandle f;
  if (OpenRelative(h_, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kOpenOptions | FILE_OPEN_REPARSE_POINT, f) !=
      0)
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(f.h, &info) || !PlainAttributes(info.dwFileAttributes) ||
      info.nNumberOfLinks != 1 || !IsOwnEntry(h_, f.h, name))
    return false;
  id.volume = info.dwVolumeSerialNumber;
  id.file = FileIndex(info);
  // The open must have reached the entry the listing shows.
  return listed.file == 0 || listed.file == id.file;
}

bool DirHandle::Id(FileId& id) const {
  OsError error = 0;
  return Id(id, error);
}

bool DirHandle::Id(FileId& id, OsError& error) const {
  error = 0;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h_, &info)) {
    const DWORD e = GetLastError();
    error = static_cast<OsError>(e != 0 ? e : ERROR_INVALID_HANDLE);
    return false;
  }
  id.volume = info.dwVolumeSerialNumber;
  id.file = FileIndex(info);
  return true;
}

bool DirHandle::ChildId(std::string_view name, FileId& id) const {
  FileHandle child;
  if (OpenRelative(h_, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kOpenOptions, child) != 0) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(child.h, &info)) return false;
  id.volume = info.dwVolumeSerialNumber;
  id.file = FileIndex(info);
  return true;
}

namespace {

// The final path of an open directory (links resolved) and the length of its
// root, "\\?\X:\" or "\\?\UNC\server\share\"; false when there is none.
bool FinalPath(HANDLE h, std::wstring& path, size_t& root) {
  path.assign(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    if (n == 0) return false;
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(n);
  }
  root = 0;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    const size_t share = path.find(L'\\', 8);
    root = share == std::wstring::npos ? std::wstring::npos : path.find(L'\\', share + 1);
    root = root == std::wstring::npos ? std::wstring::npos : root + 1;
  } else if (path.starts_with(L"\\\\?\\") && path.size() >= 7 && path[5] == L':' && path[6] == L'\\') {
    root = 7;
  }
  if (root == 0 || root == std::wstring::npos) return false;
  while (path.size() > root && path.back() == L'\\') path.pop_back();
  return true;
}

}  // namespace

namespace {

// A FILETIME (100 ns since 1601) in nanoseconds since 1970, held to the range
// of FileTime.
FileTime FromFileTime(int64_t ticks) {
  constexpr int64_t kEpochTicks = 116444736000000000;  // 1970-01-01 in FILETIME ticks
  constexpr int64_t kMaxTicks = INT64_MAX / 100;
  const int64_t t = ticks - kEpochTicks;
  if (t > kMaxTicks) return INT64_MAX;
  if (t < -kMaxTicks) return kUnknownTime + 1;
  return t * 100;
}

FileTime FromFileTime(const FILETIME& ft) {
  return FromFileTime(
      static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime));
}

}  // namespace

FileTime DirHandle::Modified() const {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h_, &info)) return kUnknownTime;
  return FromFileTime(info.ftLastWriteTime);
}

FileTime DirHandle::ChildModified(std::string_view name) const {
  FileHandle child;
  if (OpenRelative(h_, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kOpenOptions | FILE_OPEN_REPARSE_POINT,
                   child) != 0)
    return kUnknownTime;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(child.h, &info)) return kUnknownTime;
  return FromFileTime(info.ftLastWriteTime);
}

bool DirHandle::PathNames(std::vector<std::string>& names) const {
  std::wstring path;
  size_t root = 0;
  if (!FinalPath(h_, path, root)) return false;
  for (size_t at = root; at < path.size();) {
    const size_t end = std::min(path.find(L'\\', at), path.size());
    if (end > at) names.push_back(ToUtf8(path.data() + at, end - at));
    at = end + 1;
  }
  return true;
}

bool DirHandle::AncestorIds(std::vector<FileId>& ids) const {
  // Windows cannot open ".." relative to a handle: the directory's final
  // path (links resolved) is walked up instead, one component at a time.
  std::wstring path;
  size_t root = 0;
  if (!FinalPath(h_, path, root)) return false;
  while (path.size() > root) {
    const size_t at = path.find_last_of(L'\\');
    path.resize(at < root ? root : at);
    FileHandle up(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!up.ok() || !GetFileInformationByHandle(up.h, &info)) return false;
    ids.push_back({info.dwVolumeSerialNumber, FileIndex(info)});
  }
  return true;
}

namespace {

// The user the process runs as and the owner it gives what it creates
// (Administrators for an elevated administrator), read once.
struct TokenSids {
  std::unique_ptr<char[]> user, owner;
  TokenSids() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    FileHandle owned(token);
    user = Read(token, TokenUser);
    owner = Read(token, TokenOwner);
  }
  static std::unique_ptr<char[]> Read(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    GetTokenInformation(token, what, nullptr, 0, &size);
    if (size == 0) return nullptr;
    std::unique_ptr<char[]> buf(new char[size]);
    if (!GetTokenInformation(token, what, buf.get(), size, &size)) return nullptr;
    return buf;
  }
  // TOKEN_USER and TOKEN_OWNER both begin with the SID's pointer.
  PSID UserSid() const { return user ? reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid : nullptr; }
  PSID OwnerSid() const { return owner ? reinterpret_cast<TOKEN_OWNER*>(owner.get())->Owner : nullptr; }
};

// Owners that only the system's administrators can give an object.
bool IsSystemOwner(PSID sid) {
  if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return true;
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return false;
  std::unique_ptr<void, LocalFreeDeleter> owned(text);
  return wcscmp(text, L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464") ==
         0;  // TrustedInstaller
}

}  // namespace

namespace {

// Whether the link open as `link` (a reparse point opened as itself) may be
// followed (see TrustsLink).
bool TrustedLinkHandle(HANDLE link, uint64_t expected_file) {
  static const TokenSids token;
  BY_HANDLE_FILE_INFORMATION info;
  if (expected_file != 0 && (!GetFileInformationByHandle(link, &info) || FileIndex(info) != expected_file))
    return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(link, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &sd) != ERROR_SUCCESS)
    return false;
  std::unique_ptr<void, LocalFreeDeleter> owned(sd);
  if (!owner || !IsValidSid(owner)) return false;
  if (token.UserSid() && EqualSid(owner, token.UserSid())) return true;
  if (token.OwnerSid() && EqualSid(owner, token.OwnerSid())) return true;
  return IsSystemOwner(owner);
}

constexpr ACCESS_MASK kLinkLookAccess = READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Tells `fn` each entry of one buffer that the directory read filled but
// "." and ".." (`name` holds the name told); false when `fn` said to stop.
bool TellEntries(const char* base, std::string& name, const DirEntryFn& fn) {
  for (size_t pos = 0;;) {
    const auto* d = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(base + pos);
    const size_t len = d->FileNameLength / sizeof(wchar_t);
    const bool dots =
        (len == 1 || len == 2) && d->FileName[0] == L'.' && (len == 1 || d->FileName[1] == L'.');
    if (!dots) {
      name = ToUtf8(d->FileName, len);
      DirEntryInfo entry;
      entry.name = name;
      entry.kind = KindOfAttributes(d->FileAttributes);
      entry.attr = d->FileAttributes;
      entry.file = static_cast<uint64_t>(d->FileId.QuadPart);
      entry.modified = FromFileTime(d->LastWriteTime.QuadPart);
      if (!fn(entry)) return false;
    }
    if (d->NextEntryOffset == 0) return true;
    pos += d->NextEntryOffset;
  }
}

}  // namespace

bool DirHandle::TrustsLink(std::string_view name, uint64_t expected_file) const {
  FileHandle link;
  if (OpenRelative(h_, name, kLinkLookAccess, kOpenOptions | FILE_OPEN_REPARSE_POINT, link) != 0)
    return false;
  return TrustedLinkHandle(link.h, expected_file);
}

DirHandle DirHandle::OpenTrustedLink(std::string_view name, uint64_t expected_file, bool& trusted,
                                     OsError& error) const {
  trusted = false;
  error = 0;
  // The link itself, held without sharing the right to delete: while it is
  // open nobody can rename it away or put another object at its name, so
  // the target opened through the name below is the one this link leads to.
  FileHandle link;
  if (OpenRelative(h_, name, kLinkLookAccess, kOpenOptions | FILE_OPEN_REPARSE_POINT, link,
                   FILE_SHARE_READ | FILE_SHARE_WRITE) != 0)
    return DirHandle();
  if (!TrustedLinkHandle(link.h, expected_file)) return DirHandle();
  trusted = true;
  DirHandle target = OpenChild(name, true, error);
  if (!target.IsOpen()) return target;
  // Looked at again after the open: the entry at the name is still the link
  // that was judged.
  FileHandle again;
  BY_HANDLE_FILE_INFORMATION held, now;
  if (OpenRelative(h_, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kOpenOptions | FILE_OPEN_REPARSE_POINT,
                   again) != 0 ||
      !GetFileInformationByHandle(link.h, &held) || !GetFileInformationByHandle(again.h, &now) ||
      FileIndex(held) != FileIndex(now) || held.dwVolumeSerialNumber != now.dwVolumeSerialNumber) {
    trusted = false;
    return DirHandle();
  }
  return target;
}

OsError DirHandle::ReadEntries(const DirEntryFn& fn) const {
  constexpr DWORD kBufferBytes = 64 * 1024;
  // LONGLONG elements keep the records 8-byte aligned.
  std::unique_ptr<LONGLONG[]> buffer(new LONGLONG[kBufferBytes / sizeof(LONGLONG)]);
  const char* const base = reinterpret_cast<const char*>(buffer.get());
  std::string name;
  for (bool first = true;; first = false) {
    // The restart class reads from the start again, whatever came before.
    if (!GetFileInformationByHandleEx(h_, first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                                      buffer.get(), kBufferBytes)) {
      DWORD e = GetLastError();
      // A directory without even "." and ".." (a volume's root on some file
      // systems) answers the first read with "file not found".
      if (e == ERROR_NO_MORE_FILES || (first && e == ERROR_FILE_NOT_FOUND)) return 0;
      return static_cast<OsError>(e != 0 ? e : ERROR_READ_FAULT);
    }
    if (!TellEntries(base, name, fn)) return 0;
  }
}

bool DirHandle::IsMountRoot() const { return false; }

bool DirHandle::ListedName(std::string_view name, std::string& listed) const {
  size_t matches = 0;
  const DWORD e = ReadMatching(h_, name, [&](const FILE_ID_BOTH_DIR_INFO& d) {
    if (++matches == 1) listed = ToUtf8(d.FileName, d.FileNameLength / sizeof(wchar_t));
    return matches == 1;
  });
  return e == 0 && matches == 1;
}

bool DirHandle::ListsEntry(std::string_view name, uint64_t file, OsError& error) const {
  error = 0;
  DWORD e = 0;
  const std::optional<bool> found = ListsEntryWithId(h_, name, file, e, true);
  error = static_cast<OsError>(e);
  return found.value_or(false);
}

namespace {

// The removal of a marked child, as the disk shows it afterwards.
RemoveResult Confirmed(HANDLE dir, std::string_view name, const Marked& m) {
  if (!m.done) return m.result;
  // The deletion took effect when the handle closed, or it did not: a
  // directory another handle keeps open stays pending, and Wine reports
  // success in a parent that Linux keeps unchanged. Only the disk can tell,
  // by the marked object's identity, and without opening anything by its
  // name: a lookup that ignores case may reach a sibling whose name differs
  // in case only (Wine does, whatever the open asks), and holding that open
  // would keep the sibling's own removal pending.
  DWORD e = 0;
  const std::optional<bool> listed = ListsEntryWithId(dir, name, m.file, e);
  if (listed == false) return {RemoveStatus::Removed, 0};
  // Still listed, or the listing cannot tell: the object at the name is
  // looked at, and only when it is the marked one does it stay.
  FileHandle again;
  const ACCESS_MASK access = FILE_READ_ATTRIBUTES | SYNCHRONIZE | (m.cleared ? FILE_WRITE_ATTRIBUTES : 0);
  e = OpenRelative(dir, name, access, kOpenOptions | FILE_OPEN_REPARSE_POINT, again);
  if (IsNotFound(e) && !listed) return {RemoveStatus::Removed, 0};
  if (e == 0) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(again.h, &info)) return {RemoveStatus::Refused, 0};
    if (!listed && FileIndex(info) != m.file) return {RemoveStatus::Removed, 0};
    if (m.cleared && FileIndex(info) == m.file) SetBasicAttributes(again.h, m.attr);
  }
  return {RemoveStatus::Refused, 0};
}

}  // namespace

RemoveResult DirHandle::RemoveChild(std::string_view name, EntryKind kind, uint64_t expected_file,
                                    bool clear_special) const {
  return Confirmed(h_, name, MarkListedChild(h_, name, kind, expected_file, clear_special));
}

RemoveResult DirHandle::RemoveFileChild(std::string_view name, const FileId& expected,
                                        bool clear_special) const {
  // The directory's own entry must show a plain file as well: an open may
  // reach a link's target.
  DWORD attr = 0;
  FileId listed;
  const DWORD e = ListedEntry(h_, name, attr, listed);
  if (IsNotFound(e)) return {RemoveStatus::Gone, 0};
  if (e != 0) return {RemoveStatus::Refused, static_cast<OsError>(e)};
  if (!PlainAttributes(attr) || (listed.file != 0 && listed.file != expected.file))
    return {RemoveStatus::Changed, 0};
  return Confirmed(
      h_, name, MarkListedChild(h_, name, EntryKind::Other, expected.file, clear_special, expected.volume));
}

void ReserveHandles(int32_t) {}

int64_t ThreadCpuNanos() {
  // The thread's own processor cycles, in nanoseconds by the rate the cycle
  // counter runs at, measured once over 200 µs of spinning: the thread's
  // times count in the scheduler's ticks of some 15 ms, far coarser than a
  // task. A spin cut short by another thread only makes the rate look
  // lower, and the time on a processor longer.
  static const double per_nano = [] {
    LARGE_INTEGER rate, from, to;
    ULONG64 first = 0, last = 0;
    if (!::QueryPerformanceFrequency(&rate) || !::QueryThreadCycleTime(::GetCurrentThread(), &first))
      return 0.0;
    ::QueryPerformanceCounter(&from);
    do {
      ::QueryPerformanceCounter(&to);
    } while (to.QuadPart - from.QuadPart < rate.QuadPart / 5000);
    ::QueryThreadCycleTime(::GetCurrentThread(), &last);
    const double nanos =
        static_cast<double>(to.QuadPart - from.QuadPart) * 1e9 / static_cast<double>(rate.QuadPart);
    return last > first ? static_cast<double>(last - first) / nanos : 0.0;
  }();
  ULONG64 cycles = 0;
  if (per_nano <= 0 || !::QueryThreadCycleTime(::GetCurrentThread(), &cycles)) return 0;
  return static_cast<int64_t>(static_cast<double>(cycles) / per_nano);
}

int32_t RaiseOpenHandleLimit() {
  // Windows has no small limit of handles per process.
  return int32_t{1} << 20;
}

// ---- Interrupts -------------------------------------------------------------------

namespace {

std::atomic<int> g_interrupts{0};  // Ctrl+C and Ctrl+Break events taken
std::atomic<ULONGLONG> g_interrupt_ms{0};

// How long the handler of a closing console holds the process open so that
// the run can write its summary; Windows ends the process after about 5 s.
constexpr DWORD kCloseGraceMs = 5000;
// After an interrupt, a write to standard output that makes no progress for
// this long gives the report up: the process ends (exit code 1).
constexpr ULONGLONG kStalledWriteMs = 2000;

DWORD WINAPI WatchWrites(void*) {
  for (;;) {
    Sleep(100);
    const ULONGLONG began = g_write_ms.load();
    if (began != 0 && GetTickCount64() - std::max(began, g_interrupt_ms.load()) >= kStalledWriteMs)
      TerminateProcess(GetCurrentProcess(), 1);
  }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // A second one ends the process at once, as Ctrl+C ends a program that
      // does not handle it.
      if (g_interrupts.fetch_add(1) > 0) TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
      g_interrupt_ms.store(GetTickCount64());
      g_interrupted.store(true);
      // The handler must return for a second event to reach it: the watch
      // has a thread of its own.
      if (HANDLE t = CreateThread(nullptr, 0, WatchWrites, nullptr, 0, nullptr)) CloseHandle(t);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Returning ends the process at once: wait for the run to end it.
      g_interrupted.store(true);
      Sleep(kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool Interrupted() { return g_interrupted.load(std::memory_order_relaxed); }

void EndIfInterrupted() {
  if (g_interrupted.load()) ExitNow(1);
}

// ---- Standard error: status line ----------------------------------------------

bool ErrorIsTerminal() { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }

void WriteError(std::string_view text) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  if (IsConsole(h)) {
    WriteConsoleText(h, ToUtf16(text));
  } else {
    WriteBytes(h, text);
  }
}

// ---- Paths and texts ----------------------------------------------------------------

std::optional<std::string> ExpandPath(const std::string& path) {
  std::wstring w;
  if (path.empty() || !ToTextW(path, w)) return std::nullopt;
  // The long-path form names what it spells: GetFullPathNameW would strip
  // trailing dots and spaces and resolve "..", naming another directory.
  if (path.starts_with(kLongPrefix)) {
    if (path.size() == kLongPrefix.size()) return std::nullopt;
    std::string out = UserForm(path);
    if (out.size() >= 2 && out[1] == ':' && out[0] >= 'a' && out[0] <= 'z')
      out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
  }
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n;
  for (;;) {
    n = GetFullPathNameW(w.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return std::nullopt;
    if (n < buf.size()) break;
    buf.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
  buf.resize(n);
  // The answer must be a full path: a drive and its root, or a UNC or
  // device path. Wine, started from a directory that no longer exists,
  // answers relative to a current directory that is no path at all.
  const bool on_drive = buf.size() >= 3 && buf[1] == L':' && buf[2] == L'\\';
  if (!on_drive && !buf.starts_with(L"\\\\")) return std::nullopt;
  std::string out = UserForm(ToUtf8(buf));
  if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::vector<int32_t> CollationOrder(int32_t count, const std::function<std::string_view(int32_t)>& text) {
  std::vector<SortKey> keys;
  keys.reserve(count);
  for (int32_t i = 0; i < count; ++i) keys.push_back(MakeSortKey(std::string(text(i))));
  std::vector<int32_t> order(count);
  for (int32_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return CompareSortKeys(keys[a], keys[b]) < 0; });
  return order;
}

bool IsNotFoundError(OsError code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

bool IsNotDirectoryError(OsError code) { return code == ERROR_DIRECTORY || code == ERROR_CANT_ACCESS_FILE; }

bool IsAccessError(OsError code) { return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION; }

bool IsHandleLimitError(OsError code) {
  return code == ERROR_TOO_MANY_OPEN_FILES || code == ERROR_NO_SYSTEM_RESOURCES;
}

OsError NotDirectoryError() { return ERROR_DIRECTORY; }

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

void OpenUrl(const std::string& url) { ShellExecuteA(nullptr, "open", url.c_str(), "", "", 5); }

// ---- Standard output ----------------------------------------------------------------------

void WriteStdout(std::string_view text) { Stdout().Write(text); }

bool StdoutIsTerminal() { return Stdout().IsConsole(); }

// ---- The system's own directories ----------------------------------------------

namespace {

std::optional<std::string> KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::optional<std::string> out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) out = ToUtf8(path);
  CoTaskMemFree(path);
  return out;
}

std::vector<std::string> KnownFolders(std::initializer_list<const KNOWNFOLDERID*> ids) {
  std::vector<std::string> out;
  for (const KNOWNFOLDERID* id : ids)
    if (auto p = KnownFolder(*id)) out.push_back(std::move(*p));
  return out;
}

}  // namespace

std::vector<std::string> SystemDirectories() {
  return KnownFolders(
      {&FOLDERID_Windows, &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_ProgramData});
}

std::vector<std::string> SystemLayoutDirectories() {
  return KnownFolders({&FOLDERID_UserProfiles, &FOLDERID_Public});
}

std::vector<std::string> UserFolders() {
  return KnownFolders({&FOLDERID_Profile,        &FOLDERID_Desktop,       &FOLDERID_Documents,
                       &FOLDERID_Downloads,      &FOLDERID_Music,         &FOLDERID_Pictures,
                       &FOLDERID_Videos,         &FOLDERID_SavedGames,    &FOLDERID_Contacts,
                       &FOLDERID_Links,          &FOLDERID_SavedSearches, &FOLDERID_Favorites,
                       &FOLDERID_RoamingAppData, &FOLDERID_LocalAppData,  &FOLDERID_LocalAppDataLow,
                       &FOLDERID_StartMenu,      &FOLDERID_Programs,      &FOLDERID_Startup,
                       &FOLDERID_Templates,      &FOLDERID_SendTo,        &FOLDERID_Recent});
}

std::vector<std::string> SystemRoots() {
  std::vector<std::string> out = KnownFolders({&FOLDERID_Windows});
  if (!out.empty() && out.front().size() >= 3 && out.front()[1] == ':')
    out.push_back(out.front().substr(0, 3));
  return out;
}

}  // namespace platform
