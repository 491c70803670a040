// The platform layer: everything Vacora asks of the operating system.
//
// Texts crossing this interface are UTF-8 byte strings (on Windows, WTF-8, so
// that names holding unpaired UTF-16 surrogates survive the round trip).
// Paths are handed in and out as the user writes them. On Windows each call
// puts an absolute path into the long-path form itself ("\\?\D:\data",
// "\\?\UNC\server\share"), so no caller spells the prefix, and a path in that
// form is taken as it is; on POSIX paths go as they are, and the
// implementation descends with openat when a path is longer than PATH_MAX.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/conventions.h"

namespace platform {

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
// The next three act on a whole path. The tool itself works through
// handles; they serve the tests' fixtures and reference walk, and are built
// into a library of their own (vacora_platform_path_calls) that the tests
// link and the executable does not.
//
// Writes attribute bits; false on failure. On POSIX it changes nothing.
bool SetAttributes(const std::string& path, uint32_t attr);
// Removes an empty directory, or a directory link itself (never its
// target), by its path. Returns 0, or the OS's reason for refusing.
int RemoveDir(const std::string& path);
// True when `path` is known not to be an existing directory: it does not
// exist, or it is something else. A query that fails for another reason
// (access denied, a link that cannot be resolved) proves nothing: false.
bool IsGoneDir(const std::string& path);
inline bool IsExistingDir(const std::string& path) {
  uint32_t a = GetAttributes(path);
  return a != kInvalidAttributes && (a & kAttrDirectory) != 0;
}

// Identity of a file-system object: device and inode on POSIX, volume serial
// number and file index on Windows. `file_high` is the upper half of a
// 128-bit file identity, where a read gives one (GetDirIdentity on Windows:
// ReFS's 64-bit file index is not unique); an open handle's Id, a listing's
// entry and POSIX leave it 0, so identities are only compared with ones read
// the same way.
struct FileId {
  uint64_t volume = 0;
  uint64_t file = 0;
  uint64_t file_high = 0;
  bool operator==(const FileId& o) const {
    return volume == o.volume && file == o.file && file_high == o.file_high;
  }
};

// The identity of the directory at `path`, links followed, read by its
// path, with its final path (links resolved; Windows:
// GetFinalPathNameByHandleW; empty where unknown, and on POSIX), which tells
// two directories apart where the file system gives no unique identity
// (under Wine, every Linux mount root shows volume 0, index 2). On Windows
// the identity is the 128-bit one where the file system gives it. False
// when it cannot be read.
bool GetDirIdentity(const std::string& path, FileId& id, std::string& final_path);

// ---- The system's own directories ----------------------------------------------

// The directories the running system needs and its programs write into,
// which a run keeps whole when it meets them: on Linux /usr, /var, /etc and
// the others of the file-system hierarchy; on Windows the Windows directory,
// both Program Files directories and ProgramData, as the OS names them.
std::vector<std::string> SystemDirectories();
// The places of the system's layout that must exist but hold the users'
// own data (on Linux /home, /root, /srv, /mnt, /media, /tmp): kept, but
// entered.
std::vector<std::string> SystemLayoutDirectories();
// The running user's own folders, which the desktop shows whether or not
// they hold anything: on Linux the XDG user directories as user-dirs.dirs
// names them (the defaults where it is missing); on Windows the user's known
// folders as the shell reports them. Absolute paths.
std::vector<std::string> UserFolders();
// The directories that a run refuses to clean when they are named
// themselves: "/" on Linux; the system drive's root and the Windows
// directory on Windows.
std::vector<std::string> SystemRoots();

// ---- Directory search ---------------------------------------------------------

struct SearchEntry {
  std::string Name;
  uint32_t Attr = 0;
};

// One open directory search on a pattern "dir<sep>mask" (FindFirstFileW on
// Windows; opendir plus the NameMask of name_mask.h on POSIX). Every entry
// is delivered, "." and ".." and hidden ones included. The OS handle is
// closed exactly once, by the destructor. For the tests' reference walk:
// built into vacora_platform_path_calls, as the calls on whole paths are.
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

// ---- Handle-based directory access -------------------------------------------
//
// The removal run walks the tree through open directory handles: every call
// names one entry relative to a directory that is already open, so no whole
// path is resolved again, and what a call acts on is checked against the
// identity the listing recorded.

// An OS error code (errno on POSIX, a Win32 error code on Windows); 0: none.
using OsError = int;
// The OS's own message for `code` (strerror on POSIX, FormatMessageW on
// Windows), without a trailing line break.
std::string OsErrorMessage(OsError code);
// Whether the error says that nothing stands at the name.
bool IsNotFoundError(OsError code);
// Whether the error says that what stands at the name is no directory, or a
// link where a directory was asked for without following links.
bool IsNotDirectoryError(OsError code);
// Whether the error says that access was refused.
bool IsAccessError(OsError code);
// Whether the error says that no further handle can be opened (a limit of
// the process or of the system).
bool IsHandleLimitError(OsError code);
// The OS's code for "not a directory".
OsError NotDirectoryError();

// The identity of the directory at `path` (links followed) as an open
// handle's Id gives it, the listing's kind of identity; false when it
// cannot be read. Where an identity can be read without opening the
// directory, it is not opened.
bool GetListingIdentity(const std::string& path, FileId& id);

// What a directory entry is, as its own listing shows it: a real directory, a
// directory link (a symbolic link whose target is a directory; on Windows any
// reparse-point directory: junction, symbolic link, mount point), or anything
// else (files, links to files, dangling links).
enum class EntryKind : uint8_t { Other, Dir, DirLink };

// Which of `names` stand in the directory `path` (links not followed), each
// told to `fn` with its kind as a listing would show it; for a look before
// the directory is listed. POSIX asks for each name without opening the
// directory; Windows reads the directory once by its path.
void ProbeEntries(const std::string& path, const std::vector<std::string_view>& names,
                  const std::function<void(std::string_view name, EntryKind kind)>& fn);

// A time of last modification: nanoseconds since 1970-01-01 00:00 UTC, the
// epoch of std::chrono::system_clock.
using FileTime = int64_t;
inline constexpr FileTime kUnknownTime = INT64_MIN;

struct DirEntryInfo {
  std::string_view name;  // valid during the callback only
  EntryKind kind = EntryKind::Other;
  uint32_t attr = 0;  // attribute bits the listing gave (Windows); kAttr* bits on POSIX
  uint64_t file = 0;  // the entry's own file index (a link's own, not its target's); 0 if unknown
  // The entry's own last modification as the listing gave it (Windows: a
  // link's own, not its target's); kUnknownTime where the listing gives
  // none (POSIX).
  FileTime modified = kUnknownTime;
};

// Called for every entry but "." and ".."; returns false to stop the read.
using DirEntryFn = std::function<bool(const DirEntryInfo&)>;

enum class RemoveStatus : uint8_t {
  Removed,  // the OS removed it and it is gone
  Gone,     // nothing stood at the name any more
  Changed,  // something other than the listed object stands there: left alone
  Refused,  // the OS refused (not empty, access denied, ...) or it is still there
};
struct RemoveResult {
  RemoveStatus status = RemoveStatus::Refused;
  OsError error = 0;  // the OS's reason when Refused (0 when there is none)
};

// One open directory (a file descriptor on POSIX, a HANDLE on Windows),
// closed exactly once by its destructor. A handle may be used by several
// threads at once for the calls that name a child; ReadEntries must not run
// on the same handle in two threads at once. A handle opened on a thread
// that has a handle table of its own (UseOwnHandleTableAndCredentials) is usable on that
// thread only: anywhere else every call fails and the destructor leaves the
// descriptor to the thread's end, so a number never reaches the wrong table.
class DirHandle {
 public:
  DirHandle() = default;
  ~DirHandle();
  DirHandle(DirHandle&& o) noexcept;
  DirHandle& operator=(DirHandle&& o) noexcept;
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;

  // Opens the directory at `path`, links followed.
  static DirHandle OpenPath(const std::string& path, OsError& error);
  // Opens the directory that holds the one at `path` and gives the last name
  // of `path` in `name` (trailing separators aside). Closed with `error` 0
  // when there is nothing above it (a root, a drive, a share, a relative
  // name alone, or a last name "." or ".."); closed with `error` set when the
  // parent cannot be opened.
  static DirHandle OpenParentOf(const std::string& path, std::string& name, OsError& error);
  // Opens the subdirectory `name` of this directory. With `follow_link`
  // false a link is not followed and the open fails; with true a directory
  // link is followed to its target.
  DirHandle OpenChild(std::string_view name, bool follow_link, OsError& error) const;

  // Opens the directory that holds this one (its ".."), where the OS has
  // such an open (POSIX; on Windows it fails). The caller checks that it is
  // the directory it expects.
  DirHandle OpenParent(OsError& error) const;
  // What stands at `name` in this directory, links not followed: its kind
  // and its own identity (a link's own, not its target's). 0, or the OS's
  // reason it cannot be looked at.
  OsError LookAtChild(std::string_view name, EntryKind& kind, FileId& id) const;

  bool IsOpen() const { return h_ != kInvalid; }
  // Whether this thread may use the handle (see above).
  bool UsableHere() const;
  // A handle of this thread's own on the very directory this one has open
  // (the same open, no lookup of any name): where this one belongs to
  // another thread's table, copied out of it (Linux: pidfd_getfd). Closed
  // with `error` set where the OS cannot copy it; the caller then opens the
  // directory again. The copy shares the original's read position, so the
  // two are never read at once; its first read starts from the beginning.
  // Called only while the thread that opened this handle has not ended.
  DirHandle CopyHere(OsError& error) const;
  // Identity of the open directory itself; false when it cannot be read,
  // with the OS's reason in `error` for the overload that takes one.
  bool Id(FileId& id) const;
  bool Id(FileId& id, OsError& error) const;
  // The last modification of the open directory itself, or kUnknownTime.
  FileTime Modified() const;
  // The last modification of the entry `name` of this directory, links not
  // followed, or kUnknownTime when it cannot be read.
  FileTime ChildModified(std::string_view name) const;
  // Identity of what the entry `name` of this directory leads to, links
  // followed; false when it cannot be read.
  bool ChildId(std::string_view name, FileId& id) const;
  // Identities of the directories above this one, its parent first, up to
  // the root of the namespace; false when the way up cannot be read whole.
  bool AncestorIds(std::vector<FileId>& ids) const;
  // The names on the way from the root down to this directory, its own
  // last, as the OS resolves its path now (links resolved; the root, a
  // drive or a share, has none); false when the OS cannot tell (POSIX
  // systems other than Linux, a directory removed meanwhile).
  bool PathNames(std::vector<std::string>& names) const;
  // Whether the directory link `name` in this directory may be followed by
  // this process: it belongs to the user the process runs as, or to the
  // system's administrator (POSIX: root, in a directory root owns; Windows:
  // LocalSystem, Administrators or TrustedInstaller). Anyone else's link
  // could lead the process, with its rights, anywhere. With `expected_file`
  // (not 0), the link must also still be the one with that own file index.
  // False when the owners cannot be read.
  bool TrustsLink(std::string_view name, uint64_t expected_file = 0) const;
  // Opens the directory that the directory link `name` of this directory
  // leads to, when the link is one TrustsLink trusts (and, with
  // `expected_file` not 0, still the one with that own file index). The
  // link that is judged is the link that is followed: its owner and
  // identity are read from a handle on the link itself, the target is
  // reached from that link, and the entry at `name` is looked at again
  // after the open; a link swapped in at any moment is not followed.
  // `trusted` false (and the handle closed) when the link is not to be
  // followed; else the handle is open, or closed with `error` set.
  DirHandle OpenTrustedLink(std::string_view name, uint64_t expected_file, bool& trusted,
                            OsError& error) const;
  // Reads the directory from its start, calling `fn` for each entry. Returns
  // 0 when the directory was read to its end or `fn` stopped it; otherwise
  // the error that ended the read early, so that a partial listing is never
  // taken for a complete one.
  OsError ReadEntries(const DirEntryFn& fn) const;
  // The file index the last ReadEntries' listing gave the directory itself
  // (its "." entry); 0 where it gives none (Windows, or a read that stopped
  // before it).
  uint64_t ListedSelf() const { return listed_self_; }
  // Whether this handle was opened by one name from its parent's handle
  // without crossing a mount, on a file system whose listings give each
  // entry's inode as its file index (Linux: tmpfs, ext4). Its identity is
  // then its parent's volume and the file index its parent's listing gave
  // the name, unless the name was renamed in between; a read through the
  // handle tells which (ListedSelf). False on Windows.
  bool OpenedWithinParentMount() const { return within_parent_mount_; }
  // Whether the listing of this directory, read now, holds an entry `name`
  // (every entry the OS's lookup of that name may reach: on Windows any
  // case) whose own file index is `file`, and no other entry that the
  // lookup may reach: a name that matches several entries leads to none of
  // them for certain. An identity in this form is what
  // ReadEntries gives, and may differ from what an open of the entry gives
  // (a mount point, overlayfs). Read through a fresh open of the directory,
  // so it may run beside ReadEntries on this handle; false with `error` set
  // when that read fails.
  bool ListsEntry(std::string_view name, uint64_t file, OsError& error) const;
  // The name this directory's listing gives the entry that `name` reaches:
  // on Windows its own long name for a short 8.3 name or another case; on
  // POSIX `name` itself. False when the listing cannot be read or the name
  // does not match exactly one entry.
  bool ListedName(std::string_view name, std::string& listed) const;
  // Whether the open directory is the root of a file system mounted on a
  // directory, which the OS refuses to remove while it is mounted (Linux:
  // the mount-root attribute; elsewhere a device other than its parent's).
  // False on Windows, where a mounted volume is reached through a reparse
  // point, a directory link.
  bool IsMountRoot() const;
  // Removes the subdirectory or directory link `name` of this directory when
  // what stands there now, links not followed, is still the object with the
  // own file index `expected_file` (0: not checked) and the kind `kind`. A
  // real directory is removed only when empty; a link is removed itself,
  // never its target. With `clear_special` the read-only, hidden and system
  // attributes are cleared first and written back when it stays (Windows;
  // nothing on POSIX). Removed only when the OS confirms it is gone.
  RemoveResult RemoveChild(std::string_view name, EntryKind kind, uint64_t expected_file,
                           bool clear_special) const;

  // Whether the entry `name` of this directory, links not followed, is a
  // plain file: a regular file (no link, directory, device or other special
  // file; on Windows no reparse point) with exactly one hard link. `id`
  // receives its identity (volume and file index, device and inode).
  bool PlainFileId(std::string_view name, FileId& id) const;
  // Removes the plain file (as above) `name` of this directory when what
  // stands there now, links not followed, is still a plain file with the
  // identity `expected`; anything else is Changed and left alone. With
  // `clear_special` the read-only, hidden and system attributes are cleared
  // first and written back when it stays; without it a file that carries one
  // is Changed (Windows; POSIX has none). Removed only when the OS confirms
  // it is gone.
  RemoveResult RemoveFileChild(std::string_view name, const FileId& expected, bool clear_special) const;
#ifdef _WIN32
  using Native = void*;
  // INVALID_HANDLE_VALUE, which this header cannot take from <windows.h>.
  static inline Native const kInvalid =
      reinterpret_cast<void*>(static_cast<intptr_t>(-1));  // NOLINT(performance-no-int-to-ptr)
#else
  using Native = int;
  static constexpr Native kInvalid = -1;
#endif
  Native native() const { return h_; }

 private:
  explicit DirHandle(Native h);
  uint8_t FsKind() const;  // POSIX
  Native h_ = kInvalid;
  uint32_t table_ = 0;         // the handle table it belongs to
  mutable bool read_ = false;  // a read happened: the next starts over
  // The file system's kind as far as the handle needs it (POSIX; see the
  // implementation), read once when first needed (by any of the threads
  // that use the handle).
  mutable std::atomic<uint8_t> fs_kind_{0};
  bool within_parent_mount_ = false;
  mutable uint64_t listed_self_ = 0;
};

// Gives the calling thread a table of open handles and a copy of the
// process's credentials of its own where the OS has them (Linux), so that
// workers opening and closing directories do not wait on one lock or counter
// of the process. Nothing elsewhere.
void UseOwnHandleTableAndCredentials();

// Raises the limit of open handles as far as the OS allows and returns how
// many the run may keep open at once.
int32_t RaiseOpenHandleLimit();
// Makes room at once for `count` handles in the process's table of them,
// where the OS would grow it step by step at a cost per step (Linux: each
// doubling of a table that threads share waits for a grace period of the
// kernel's). Nothing where the OS has no such cost.
void ReserveHandles(int32_t count);

// The time the calling thread has spent on a processor, in nanoseconds; 0
// where the OS cannot tell.
int64_t ThreadCpuNanos();
// The number of processors the process may run on (at least 1).
int32_t ProcessorCount();

// ---- Interrupts -------------------------------------------------------------------

// From here on, SIGINT, SIGTERM and SIGHUP (Windows: Ctrl+C, Ctrl+Break, the
// console closing) only set a flag; the run finishes what it is doing,
// writes its summary and then calls EndByInterrupt.
void CatchInterrupts();
bool Interrupted();
// Ends the process as the interrupt asks, after standard output was flushed:
// on POSIX by the same signal with its default action; on Windows with exit
// code 1. Returns only when no interrupt came.
void EndIfInterrupted();

// ---- Standard error: status line ----------------------------------------------

// Whether standard error is a terminal (a console on Windows).
bool ErrorIsTerminal();
// Writes `text` to standard error at once; failures are ignored.
void WriteError(std::string_view text);

// ---- Paths and texts ------------------------------------------------------------

// The absolute form of `path` against the current directory (GetFullPathNameW
// on Windows, without the long-path prefix where the path has a form without
// it; lexical resolution of ".", ".." and repeated "/" on POSIX).
// Nothing when it cannot be made: an empty path, a path the OS refuses, or a
// relative path while the current directory cannot be learnt (it was
// removed).
std::optional<std::string> ExpandPath(const std::string& path);

// Sorts ascending with the platform's case-insensitive collation; a path
// always sorts before every path that extends it with a separator and
// further names.
void SortTexts(std::vector<std::string>& texts);
// The comparison SortTexts uses: negative, zero or positive.
int CompareTexts(std::string_view a, std::string_view b);
// The order SortTexts would give `count` texts, as their indexes; `text`
// yields text i, and may be asked for it many times.
std::vector<int32_t> CollationOrder(int32_t count, const std::function<std::string_view(int32_t)>& text);

// ---- Process ----------------------------------------------------------------------

// Sets the process's code pages to UTF-8 where the platform has them.
void InitProcess();
// The process's argument list, entry 0 the program's path, as UTF-8.
std::vector<std::string> ProcessArgs();
// The raw command line (GetCommandLineW on Windows; rebuilt from argv on
// POSIX the way the parser's asArgList text is).
std::string RawCommandLine();
// Hands argc/argv from main to the POSIX build (Windows reads its own): they
// are kept as they are, not copied, so this cannot fail.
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
