// The platform layer on POSIX systems (Linux; macOS should compile).
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sched.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/resource.h>
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX's, for sigaction
#include <spawn.h>
#include <sys/stat.h>
#ifdef __linux__
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/vfs.h>
#endif
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "platform/case_fold.h"
#include "platform/os_path.h"
#include "platform/platform.h"
#include "platform/stdout_os.h"
#include "platform/utf8.h"

extern char** environ;

namespace platform {
namespace {

#ifdef O_PATH
constexpr int kPathOnly = O_PATH;
#else
constexpr int kPathOnly = O_RDONLY;
#endif

#ifdef O_NOATIME
constexpr int kNoAccessTime = O_NOATIME;
#else
constexpr int kNoAccessTime = 0;
#endif

// Opens the directory `name` (relative to `dirfd`) for reading, leaving its
// access time as it is: a run that only looks at a directory does not use
// it. The kernel grants that to the owner and the privileged only; anyone
// else gets the ordinary open.
inline int OpenDirToRead(int dirfd, const char* name, int flags = 0) {
  flags |= O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  const int fd = ::openat(dirfd, name, flags | kNoAccessTime);
  if (fd >= 0 || kNoAccessTime == 0 || errno != EPERM) return fd;
  return ::openat(dirfd, name, flags);
}

#ifdef __linux__
// The kinds of file system whose listings a handle may take shortcuts with:
// their listing gives each entry's inode as its file index, and they mark
// the last record of a directory's read with an end-of-directory offset.
enum : uint8_t { FsUnknown = 0, FsOther, FsTmpfs, FsExt4 };

uint8_t FsKindOf(int fd) {
  struct statfs sf;
  if (::fstatfs(fd, &sf) != 0) return FsOther;
  if (sf.f_type == TMPFS_MAGIC) return FsTmpfs;
  if (sf.f_type == EXT4_SUPER_MAGIC) return FsExt4;
  return FsOther;
}

// The offset a file system gives the last record of a read that reached the
// directory's end, which no entry's own position takes: tmpfs's
// end-of-directory offset, ext4's end of its hash order (64-bit positions).
// A read may stop short of the end without it (a signal pending, a full
// buffer), so the mark, not the read's length, tells the end.
bool IsEndMark(uint8_t kind, int64_t off) {
  return (kind == FsTmpfs && off == INT32_MAX) || (kind == FsExt4 && off == INT64_MAX);
}

std::atomic<bool> g_no_openat2{false};

// As OpenDirToRead, refusing to cross a mount: an open that would is EXDEV
// (and so is one where openat2 is missing: ENOSYS comes back as EXDEV once
// and openat2 is not asked again), and the caller opens it the ordinary way.
int OpenDirWithinMount(int dirfd, const char* name, int flags) {
  if (g_no_openat2.load(std::memory_order_relaxed)) {
    errno = EXDEV;
    return -1;
  }
  struct open_how how = {};
  how.flags = static_cast<uint64_t>(flags | O_RDONLY | O_DIRECTORY | O_CLOEXEC | kNoAccessTime);
  how.resolve = RESOLVE_NO_XDEV;
  int fd = static_cast<int>(::syscall(SYS_openat2, dirfd, name, &how, sizeof how));
  if (fd < 0 && errno == EPERM && kNoAccessTime != 0) {
    how.flags &= ~static_cast<uint64_t>(kNoAccessTime);
    fd = static_cast<int>(::syscall(SYS_openat2, dirfd, name, &how, sizeof how));
  }
  if (fd < 0 && errno == ENOSYS) {
    g_no_openat2.store(true, std::memory_order_relaxed);
    errno = EXDEV;
  }
  return fd;
}
#endif

#ifdef __linux__
// One record of what getdents64 returns.
struct Dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};
#endif

// Owns one file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// A path resolved for the *at() calls: the directory to resolve `leaf`
// against and the last part. Paths shorter than PATH_MAX resolve against the
// current directory unchanged; longer ones are walked with openat in pieces
// that each fit, so no truncated path ever reaches the OS.
struct AtPath {
  UniqueFd dir;      // -1 means "use AT_FDCWD"
  std::string leaf;  // relative to dir, or the whole path
  bool ok = true;

  int dirfd() const { return dir.get() >= 0 ? dir.get() : AT_FDCWD; }
};

constexpr size_t kPieceLimit = PATH_MAX - 1;

AtPath Resolve(const std::string& path) {
  AtPath r;
  if (path.size() < kPieceLimit) {
    r.leaf = path.empty() ? std::string(".") : path;
    return r;
  }
  // Split off the last name; walk the parent in pieces that end at a "/".
  size_t last = path.find_last_of('/');
  if (last == std::string::npos || path.size() - last - 1 >= kPieceLimit) {
    r.ok = false;
    errno = ENAMETOOLONG;
    return r;
  }
  std::string parent = path.substr(0, last);
  r.leaf = path.substr(last + 1);
  size_t pos = 0;
  if (parent.empty()) parent.assign(1, '/');
  while (pos < parent.size()) {
    size_t end = parent.size();
    if (end - pos >= kPieceLimit) {
      end = parent.rfind('/', pos + kPieceLimit - 1);
      if (end == std::string::npos || end <= pos) {
        r.ok = false;
        errno = ENAMETOOLONG;
        return r;
      }
    }
    std::string piece = parent.substr(pos, end - pos);
    if (piece.empty()) piece.assign(1, '/');
    int fd = ::openat(r.dirfd(), piece.c_str(), kPathOnly | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      r.ok = false;
      return r;
    }
    r.dir = UniqueFd(fd);
    pos = end;
    while (pos < parent.size() && parent[pos] == '/') ++pos;
  }
  return r;
}

uint32_t AttrOf(int dirfd, const char* name) {
  struct stat st;
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return kInvalidAttributes;
  if (S_ISDIR(st.st_mode)) return kAttrDirectory;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    uint32_t a = kAttrReparsePoint;
    if (::fstatat(dirfd, name, &target, 0) == 0 && S_ISDIR(target.st_mode)) a |= kAttrDirectory;
    return a;
  }
  return 0x80;  // a plain file
}

// The bytes of a text's sort key, one at a time: every valid UTF-8 sequence
// case-folded, every other byte as it is. Keys compare bytewise, which for
// valid UTF-8 is code-point order; making them lazily costs no memory.
class KeyCursor {
 public:
  explicit KeyCursor(std::string_view s) : s_(s) {}
  // The next key byte, or -1 at the end.
  int Next() {
    if (pending_pos_ < pending_len_) return static_cast<unsigned char>(pending_[pending_pos_++]);
    if (i_ >= s_.size()) return -1;
    unsigned char b = s_[i_];
    if (b < 0x80) [[likely]] {
      ++i_;
      return (b >= 'A' && b <= 'Z') ? b + 32 : b;
    }
    uint32_t cp;
    size_t n = DecodeUtf8(s_, i_, cp);
    if (n == 0) {
      ++i_;
      return b;
    }
    i_ += n;
    std::string folded;
    AppendUtf8(folded, FoldCodePoint(cp));
    pending_len_ = folded.size();
    for (size_t k = 0; k < pending_len_; ++k) pending_[k] = folded[k];
    pending_pos_ = 1;
    return static_cast<unsigned char>(pending_[0]);
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  char pending_[4] = {};
  size_t pending_len_ = 0, pending_pos_ = 0;
};

// Case-insensitive order, ties broken by the bytes themselves.
int CompareKeys(std::string_view a, std::string_view b) {
  // Equal bytes give equal key bytes: skip the common prefix (paths share
  // long ones), backing up to the end of an ASCII byte so that no UTF-8
  // sequence is cut.
  auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (diff.first == a.end() && diff.second == b.end()) return 0;
  size_t start = static_cast<size_t>(diff.first - a.begin());
  while (start > 0 && static_cast<unsigned char>(a[start - 1]) >= 0x80) --start;
  KeyCursor x(a.substr(start)), y(b.substr(start));
  for (;;) {
    int p = x.Next(), q = y.Next();
    if (p != q) return p < q ? -1 : 1;
    if (p < 0) break;
  }
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// main's argument list as the process was given it: only the pointers are
// kept, so that nothing that can fail runs before the entry's error guard;
// they are copied when the command line is read.
int g_argc = 0;
char** g_argv = nullptr;

std::vector<std::string> MainArgs() { return std::vector<std::string>(g_argv, g_argv + g_argc); }

}  // namespace

// ---- Attributes ----------------------------------------------------------------

namespace detail {

uint32_t AttributesAt(int dirfd, const char* name) { return AttrOf(dirfd, name); }

bool AtPathDo(const std::string& path, const std::function<void(int dirfd, const char* leaf)>& fn) {
  const AtPath at = Resolve(path);
  if (!at.ok) return false;
  fn(at.dirfd(), at.leaf.c_str());
  return true;
}

}  // namespace detail

uint32_t GetAttributes(const std::string& path) {
  AtPath at = Resolve(path);
  if (!at.ok) return kInvalidAttributes;
  return AttrOf(at.dirfd(), at.leaf.c_str());
}

void ProbeEntries(const std::string& path, const std::vector<std::string_view>& names,
                  const std::function<void(std::string_view name, EntryKind kind)>& fn) {
  const std::string base = !path.empty() && path.back() == '/' ? path : path + "/";
  for (const std::string_view name : names) {
    const uint32_t a = GetAttributes(base + std::string(name));
    if (a == kInvalidAttributes) continue;
    // GetAttributes follows links; the link bit says what the entry itself is.
    const EntryKind kind = (a & kAttrReparsePoint)
                               ? ((a & kAttrDirectory) ? EntryKind::DirLink : EntryKind::Other)
                           : (a & kAttrDirectory) ? EntryKind::Dir
                                                  : EntryKind::Other;
    fn(name, kind);
  }
}

bool GetListingIdentity(const std::string& path, FileId& id) {
  std::string final_path;
  return GetDirIdentity(path, id, final_path);
}

bool GetDirIdentity(const std::string& path, FileId& id, std::string& final_path) {
  final_path.clear();
  AtPath at = Resolve(path);
  struct stat st;
  if (!at.ok || ::fstatat(at.dirfd(), at.leaf.c_str(), &st, 0) != 0 || !S_ISDIR(st.st_mode)) return false;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

// ---- Handle-based directory access -------------------------------------------

std::string OsErrorMessage(OsError code) {
  char buf[256];
  // The GNU strerror_r returns its text; the XSI one fills the buffer.
  auto pick = [&](auto r) -> std::string {
    if constexpr (std::is_same_v<decltype(r), char*>)
      return r;
    else
      return r == 0 ? std::string(buf) : "Error " + std::to_string(code);
  };
  return pick(::strerror_r(code, buf, sizeof buf));
}

bool IsNotFoundError(OsError code) { return code == ENOENT; }

bool IsNotDirectoryError(OsError code) { return code == ENOTDIR || code == ELOOP; }

bool IsAccessError(OsError code) { return code == EACCES || code == EPERM; }

bool IsHandleLimitError(OsError code) { return code == EMFILE || code == ENFILE; }

OsError NotDirectoryError() { return ENOTDIR; }

namespace {
// The handle table of this thread: 0 for the process's shared one.
thread_local uint32_t t_table = 0;
std::atomic<uint32_t> g_tables{0};

#ifdef __linux__
// The thread that owns each handle table of its own, by the table's
// number (0, the process's shared table, is the main thread's), so that
// another thread can copy a handle out of it. A table's number is never
// given again, so a stale entry names a thread that has ended, which the
// copy then finds gone.
class TableOwners {
 public:
  void Set(uint32_t table, pid_t tid) {
    std::lock_guard<std::mutex> g(lock_);
    if (owners_.size() <= table) owners_.resize(table + 1, 0);
    owners_[table] = tid;
  }
  pid_t Get(uint32_t table) {
    std::lock_guard<std::mutex> g(lock_);
    return table < owners_.size() ? owners_[table] : 0;
  }

 private:
  std::mutex lock_;
  std::vector<pid_t> owners_;
};
TableOwners& Owners() {
  static TableOwners* const owners = new TableOwners();  // never destroyed: workers may outlive main
  return *owners;
}
#endif
}  // namespace

void UseOwnHandleTableAndCredentials() {
  // ThreadSanitizer tracks descriptors as one table of the process and would
  // take the same number in two tables for a race: under it all share one.
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
  if (t_table == 0 && ::unshare(CLONE_FILES) == 0) {
    t_table = ++g_tables;
    Owners().Set(t_table, static_cast<pid_t>(::syscall(SYS_gettid)));
  }
#endif
#ifdef __linux__
  // Every open file takes a reference on the credentials of the thread that
  // opens it and drops it at the close; threads sharing one set of
  // credentials contend for that counter. Setting a flag to the value it
  // has gives this thread an equal copy of its own.
  const int keep = ::prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0);
  if (keep >= 0) ::prctl(PR_SET_KEEPCAPS, keep, 0, 0, 0);
#endif
}

DirHandle::DirHandle(Native h) : h_(h), table_(t_table) {}

bool DirHandle::UsableHere() const { return table_ == t_table; }

DirHandle::~DirHandle() {
  if (h_ >= 0 && UsableHere()) ::close(h_);
}

DirHandle::DirHandle(DirHandle&& o) noexcept
    : h_(o.h_),
      table_(o.table_),
      read_(o.read_),
      fs_kind_(o.fs_kind_.load(std::memory_order_relaxed)),
      within_parent_mount_(o.within_parent_mount_),
      listed_self_(o.listed_self_) {
  o.h_ = kInvalid;
}

DirHandle& DirHandle::operator=(DirHandle&& o) noexcept {
  if (this != &o) {
    if (h_ >= 0 && UsableHere()) ::close(h_);
    h_ = o.h_;
    table_ = o.table_;
    read_ = o.read_;
    fs_kind_.store(o.fs_kind_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    within_parent_mount_ = o.within_parent_mount_;
    listed_self_ = o.listed_self_;
    o.h_ = kInvalid;
  }
  return *this;
}

DirHandle DirHandle::OpenPath(const std::string& path, OsError& error) {
  AtPath at = Resolve(path);
  if (!at.ok) {
    error = errno;
    return DirHandle();
  }
  int fd = OpenDirToRead(at.dirfd(), at.leaf.c_str());
  error = fd < 0 ? errno : 0;
  return DirHandle(fd);
}

DirHandle DirHandle::OpenChild(std::string_view name, bool follow_link, OsError& error) const {
  if (!UsableHere()) {
    error = EBADF;
    return DirHandle();
  }
  const std::string n(name);
#ifdef __linux__
  // A real directory on one of the file systems above is opened without
  // crossing a mount, so that its identity is known from this listing;
  // where that fails for any reason, it is opened as before.
  if (!follow_link) {
    const uint8_t kind = FsKind();
    if (kind != FsOther) {
      const int fd = OpenDirWithinMount(h_, n.c_str(), O_NOFOLLOW);
      if (fd >= 0) {
        error = 0;
        DirHandle h(fd);
        h.fs_kind_.store(kind, std::memory_order_relaxed);
        h.within_parent_mount_ = true;
        return h;
      }
    }
  }
#endif
  int fd = OpenDirToRead(h_, n.c_str(), follow_link ? 0 : O_NOFOLLOW);
  error = fd < 0 ? errno : 0;
  return DirHandle(fd);
}

uint8_t DirHandle::FsKind() const {
#ifdef __linux__
  uint8_t kind = fs_kind_.load(std::memory_order_relaxed);
  if (kind == FsUnknown) {
    kind = FsKindOf(h_);
    fs_kind_.store(kind, std::memory_order_relaxed);
  }
  return kind;
#else
  return 0;
#endif
}

DirHandle DirHandle::OpenParent(OsError& error) const { return OpenChild("..", false, error); }

DirHandle DirHandle::CopyHere(OsError& error) const {
  error = 0;
  if (h_ < 0) {
    error = EBADF;
    return DirHandle();
  }
  if (UsableHere()) {
    const int fd = ::fcntl(h_, F_DUPFD_CLOEXEC, 0);
    error = fd < 0 ? errno : 0;
    DirHandle copy(fd);
    copy.read_ = true;
    return copy;
  }
#if defined(__linux__) && defined(SYS_pidfd_open) && defined(SYS_pidfd_getfd)
  // The table's owner as a process file descriptor of this thread's own
  // (a thread's own, not its process's: O_EXCL is PIDFD_THREAD), through
  // which the kernel hands over a copy of the open file. Threads of one
  // process may always do so.
  const pid_t owner = table_ == 0 ? ::getpid() : Owners().Get(table_);
  if (owner == 0) {
    error = EBADF;
    return DirHandle();
  }
  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, owner, table_ == 0 ? 0 : O_EXCL)));
  if (pidfd.get() < 0) {
    error = errno;
    return DirHandle();
  }
  const int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd.get(), h_, 0));
  error = fd < 0 ? errno : 0;
  DirHandle copy(fd);
  // The copy shares the read position of the original: its first read
  // starts over.
  copy.read_ = true;
  return copy;
#else
  error = EBADF;
  return DirHandle();
#endif
}

bool DirHandle::Id(FileId& id) const {
  OsError error = 0;
  return Id(id, error);
}

bool DirHandle::Id(FileId& id, OsError& error) const {
  error = 0;
  if (!UsableHere()) {
    error = EBADF;
    return false;
  }
  struct stat st;
  if (::fstat(h_, &st) != 0) {
    error = errno;
    return false;
  }
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.file = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool DirHandle::ChildId(std::string_view name, FileId& id) const {
  if (!UsableHere()) return false;
  const std::string n(name);
  struct stat st;
  if (::fstatat(h_, n.c_str(), &st, 0) != 0) return false;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.file = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool DirHandle::AncestorIds(std::vector<FileId>& ids) const {
  if (!UsableHere()) return false;
  FileId here;
  if (!Id(here)) return false;
  // Up by "..", which the kernel resolves across mounts; the root is its
  // own parent. Opened as paths only, so no right to read is needed.
  UniqueFd at(::fcntl(h_, F_DUPFD_CLOEXEC, 0));
  constexpr int kMostLevels = 1 << 16;
  for (int level = 0; at.get() >= 0 && level < kMostLevels; ++level) {
    UniqueFd up(::openat(at.get(), "..", kPathOnly | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (up.get() < 0 || ::fstat(up.get(), &st) != 0) return false;
    const FileId id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    if (id == here) return true;
    ids.push_back(id);
    here = id;
    at = std::move(up);
  }
  return false;
}

bool DirHandle::PathNames(std::vector<std::string>& names) const {
#ifdef __linux__
  if (!UsableHere()) return false;
  // The thread's own table: a worker may have one of its own.
  const std::string proc = "/proc/thread-self/fd/" + std::to_string(h_);
  std::string path(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = ::readlink(proc.c_str(), path.data(), path.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      break;
    }
    path.resize(path.size() * 2);
  }
  if (path.empty() || path[0] != '/' || path.ends_with(" (deleted)")) return false;
  for (size_t at = 1; at < path.size();) {
    const size_t end = std::min(path.find('/', at), path.size());
    if (end > at) names.emplace_back(path, at, end - at);
    at = end + 1;
  }
  return true;
#else
  (void)names;
  return false;
#endif
}

namespace {

// Whether the symbolic link `link` in the directory `dirfd`, read without
// following it, is one the process may follow (see TrustsLink).
bool TrustedLinkStat(int dirfd, const struct stat& link, uint64_t expected_file) {
  if (!S_ISLNK(link.st_mode)) return false;
  if (expected_file != 0 && static_cast<uint64_t>(link.st_ino) != expected_file) return false;
  // The run never changes its user, so it is asked once.
  static const uid_t self = ::geteuid();
  if (link.st_uid == self) return true;
  struct stat dir;
  return link.st_uid == 0 && ::fstat(dirfd, &dir) == 0 && dir.st_uid == 0;
}

// The text of a symbolic link: of the link `fd` itself (opened as a path,
// links not followed) where the OS reads one through such a handle, else of
// the entry `name` of `dirfd`. False when it cannot be read.
bool ReadLinkText(int dirfd, int fd, const char* name, std::string& text) {
  text.assign(256, '\0');
  for (;;) {
#ifdef O_PATH
    (void)dirfd, (void)name;
    const ssize_t n = ::readlinkat(fd, "", text.data(), text.size());
#else
    (void)fd;
    const ssize_t n = ::readlinkat(dirfd, name, text.data(), text.size());
#endif
    if (n < 0) return false;
    if (static_cast<size_t>(n) < text.size()) {
      text.resize(static_cast<size_t>(n));
      return !text.empty();
    }
    text.resize(text.size() * 2);
  }
}

bool SameObject(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool DirHandle::TrustsLink(std::string_view name, uint64_t expected_file) const {
  if (!UsableHere()) return false;
  const std::string n(name);
  struct stat link;
  return ::fstatat(h_, n.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
         TrustedLinkStat(h_, link, expected_file);
}

DirHandle DirHandle::OpenTrustedLink(std::string_view name, uint64_t expected_file, bool& trusted,
                                     OsError& error) const {
  trusted = false;
  error = 0;
  if (!UsableHere()) return DirHandle();
  const std::string n(name);
  struct stat link;
#ifdef O_PATH
  // A handle on the link itself: what it stands for cannot change under it.
  UniqueFd self(::openat(h_, n.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (self.get() < 0 || ::fstat(self.get(), &link) != 0) return DirHandle();
#else
  // Without such a handle the link is read by its name; the looks before
  // and after the open below bracket the reading of its text.
  UniqueFd self;
  if (::fstatat(h_, n.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) return DirHandle();
#endif
  if (!TrustedLinkStat(h_, link, expected_file)) return DirHandle();
  std::string text;
  if (!ReadLinkText(h_, self.get(), n.c_str(), text)) return DirHandle();
  trusted = true;
  // The link's text, resolved from the directory that holds the link, as
  // the OS resolves the link.
  DirHandle target(OpenDirToRead(h_, text.c_str()));
  if (!target.IsOpen()) {
    error = errno;
    return target;
  }
  struct stat again;
  if (::fstatat(h_, n.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || !SameObject(again, link)) {
    // Another object stands at the name now: what was opened is not what
    // the name leads to.
    trusted = false;
    return DirHandle();
  }
  return target;
}

namespace {

// A stat's modification time in nanoseconds, held to the range of FileTime.
FileTime ModifiedOf(const struct stat& st) {
  constexpr int64_t kMaxSeconds = INT64_MAX / 1000000000 - 1;
  const int64_t s = static_cast<int64_t>(st.st_mtim.tv_sec);
  if (s > kMaxSeconds) return INT64_MAX;
  if (s < -kMaxSeconds) return kUnknownTime + 1;
  return s * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec);
}

}  // namespace

FileTime DirHandle::Modified() const {
  struct stat st;
  if (!UsableHere() || ::fstat(h_, &st) != 0) return kUnknownTime;
  return ModifiedOf(st);
}

FileTime DirHandle::ChildModified(std::string_view name) const {
  struct stat st;
  if (!UsableHere() || ::fstatat(h_, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return kUnknownTime;
  return ModifiedOf(st);
}

namespace {

// What a directory entry of unknown or link type is, read without following
// (and, for a link, by following it once to learn whether it leads to a
// directory). False when it vanished meanwhile.
bool KindOf(int dirfd, const char* name, EntryKind& kind, uint32_t& attr) {
  struct stat st;
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    kind = EntryKind::Dir, attr = kAttrDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    struct stat target;
    const bool dir = ::fstatat(dirfd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    kind = dir ? EntryKind::DirLink : EntryKind::Other;
    attr = kAttrReparsePoint | (dir ? kAttrDirectory : 0);
  } else {
    kind = EntryKind::Other, attr = 0x80;
  }
  return true;
}

#ifdef __linux__
// Tells `fn` each entry of the `n` bytes that getdents64 put in `buf` but
// "." and ".."; false when `fn` said to stop. `self` receives the inode "."
// shows, `end` whether the last record carries the end-of-directory mark of
// the file system of kind `fs_kind` (no read is left).
bool TellEntries(int dirfd, const char* buf, long n, uint8_t fs_kind, uint64_t& self, bool& end,
                 const DirEntryFn& fn) {
  for (long pos = 0; pos < n;) {
    const Dirent64* d = reinterpret_cast<const Dirent64*>(buf + pos);
    pos += d->d_reclen;
    if (pos == n) end = IsEndMark(fs_kind, d->d_off);
    const char* name = d->d_name;
    if (name[0] == '.' && name[1] == 0) self = d->d_ino;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    DirEntryInfo e;
    e.name = name;
    e.file = d->d_ino;
    if (d->d_type == DT_DIR) {
      e.kind = EntryKind::Dir, e.attr = kAttrDirectory;
    } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
      if (!KindOf(dirfd, name, e.kind, e.attr)) continue;  // vanished meanwhile
    } else {
      e.kind = EntryKind::Other, e.attr = 0x80;
    }
    if (!fn(e)) return false;
  }
  return true;
}
#endif

}  // namespace

OsError DirHandle::LookAtChild(std::string_view name, EntryKind& kind, FileId& id) const {
  if (!UsableHere()) return EBADF;
  const std::string n(name);
  struct stat st;
  if (::fstatat(h_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  uint32_t attr = 0;
  if (!KindOf(h_, n.c_str(), kind, attr)) return errno;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.file = static_cast<uint64_t>(st.st_ino);
  return 0;
}

OsError DirHandle::ReadEntries(const DirEntryFn& fn) const {
  listed_self_ = 0;
  if (!UsableHere()) return EBADF;
  if (read_ && ::lseek(h_, 0, SEEK_SET) < 0) return errno;
  read_ = true;
#ifdef __linux__
  // Where the kind is not known yet (a handle opened by path or through a
  // link) it is not asked for: a read may take one call more, and the
  // directories read once each (a link's target at its turn) pay no call
  // to learn it.
  const uint8_t kind = fs_kind_.load(std::memory_order_relaxed);
  alignas(8) char buf[32768];
  for (;;) {
    long n = ::syscall(SYS_getdents64, h_, buf, sizeof buf);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bool end = false;
    if (!TellEntries(h_, buf, n, kind, listed_self_, end, fn)) return 0;
    if (end) return 0;
  }
#else
  int fd = ::dup(h_);
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    OsError e = errno;
    ::close(fd);
    return e;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> owner(dir, ::closedir);
  ::rewinddir(dir);
  for (;;) {
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (!d) return errno;
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    DirEntryInfo e;
    e.name = name;
    e.file = d->d_ino;
    if (!KindOf(h_, name, e.kind, e.attr)) continue;
    if (!fn(e)) return 0;
  }
#endif
}

bool DirHandle::ListedName(std::string_view name, std::string& listed) const {
  listed.assign(name);
  return UsableHere();
}

bool DirHandle::ListsEntry(std::string_view name, uint64_t file, OsError& error) const {
  error = 0;
  if (!UsableHere()) {
    error = EBADF;
    return false;
  }
  const DirHandle fresh(OpenDirToRead(h_, "."));
  if (!fresh.IsOpen()) {
    error = errno;
    return false;
  }
  bool found = false;
  error = fresh.ReadEntries([&](const DirEntryInfo& e) {
    if (e.name != name) return true;
    found = e.file == file;
    return false;
  });
  return found && error == 0;
}

bool DirHandle::IsMountRoot() const {
  if (!UsableHere()) return false;
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
  struct statx sx;
  if (::statx(h_, "", AT_EMPTY_PATH, 0, &sx) == 0 && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
    return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
  struct stat self, up;
  return ::fstat(h_, &self) == 0 && ::fstatat(h_, "..", &up, 0) == 0 && self.st_dev != up.st_dev;
}

namespace {
// What stands at `name` in the directory `dir` before a removal (links not
// followed), into `st`; the removal's result when nothing can be removed.
std::optional<RemoveResult> LookBeforeRemoval(int dir, const std::string& name, struct stat& st) {
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return std::nullopt;
  if (errno == ENOENT) return RemoveResult{RemoveStatus::Gone, 0};
  return RemoveResult{RemoveStatus::Refused, errno};
}
}  // namespace

RemoveResult DirHandle::RemoveChild(std::string_view name, EntryKind kind, uint64_t expected_file,
                                    bool /*clear_special*/) const {
  if (!UsableHere()) return {RemoveStatus::Refused, EBADF};
  const std::string n(name);
  struct stat st;
  if (const std::optional<RemoveResult> r = LookBeforeRemoval(h_, n, st)) return *r;
  const bool is_link = kind == EntryKind::DirLink;
  if ((is_link ? !S_ISLNK(st.st_mode) : !S_ISDIR(st.st_mode)) ||
      (expected_file != 0 && static_cast<uint64_t>(st.st_ino) != expected_file))
    return {RemoveStatus::Changed, 0};
  // rmdir never follows a link and refuses a directory that is not empty;
  // between the check above and unlink below nothing else is verified.
  if (::unlinkat(h_, n.c_str(), is_link ? 0 : AT_REMOVEDIR) == 0) return {RemoveStatus::Removed, 0};
  if (errno == ENOENT) return {RemoveStatus::Gone, 0};
  if (errno == EEXIST) errno = ENOTEMPTY;
  return {RemoveStatus::Refused, errno};
}

namespace {
// A regular file with one name: removing that name removes the file, and
// nothing else loses what it holds.
bool IsPlainFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }
}  // namespace

bool DirHandle::PlainFileId(std::string_view name, FileId& id) const {
  if (!UsableHere()) return false;
  const std::string n(name);
  struct stat st;
  if (::fstatat(h_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !IsPlainFile(st)) return false;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.file = static_cast<uint64_t>(st.st_ino);
  return true;
}

RemoveResult DirHandle::RemoveFileChild(std::string_view name, const FileId& expected,
                                        bool /*clear_special*/) const {
  if (!UsableHere()) return {RemoveStatus::Refused, EBADF};
  const std::string n(name);
  struct stat st;
  if (const std::optional<RemoveResult> r = LookBeforeRemoval(h_, n, st)) return *r;
  if (!IsPlainFile(st) || static_cast<uint64_t>(st.st_dev) != expected.volume ||
      static_cast<uint64_t>(st.st_ino) != expected.file)
    return {RemoveStatus::Changed, 0};
  // As with a directory, nothing is verified between the check above and
  // the unlink below.
  if (::unlinkat(h_, n.c_str(), 0) == 0) return {RemoveStatus::Removed, 0};
  if (errno == ENOENT) return {RemoveStatus::Gone, 0};
  return {RemoveStatus::Refused, errno};
}

void ReserveHandles(int32_t count) {
  // A descriptor numbered `count` or above grows the table to hold it in one
  // step; the table keeps that size once it is closed again.
  const UniqueFd probe(::open("/", kPathOnly | O_CLOEXEC));
  if (count <= 0 || probe.get() < 0) return;
  const UniqueFd high(::fcntl(probe.get(), F_DUPFD_CLOEXEC, count));
}

int64_t ThreadCpuNanos() {
  timespec t{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

int32_t RaiseOpenHandleLimit() {
  struct rlimit rl;
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 256;
  if (rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &rl);
    ::getrlimit(RLIMIT_NOFILE, &rl);
  }
  const rlim_t limit = rl.rlim_cur > 1 << 30 ? 1 << 30 : rl.rlim_cur;
  // The descriptors the process was given (counted once, at the first call,
  // before the run holds many of its own) leave fewer for the run; past the
  // first few thousand, hardly any process is given one.
  static const rlim_t given = [limit] {
    // One poll over every number that might be open: it marks those that
    // are not, in one call rather than one for each number.
    std::vector<pollfd> fds(static_cast<size_t>(std::min<rlim_t>(limit, 4096)));
    for (size_t fd = 0; fd < fds.size(); ++fd) fds[fd] = {static_cast<int>(fd), 0, 0};
    rlim_t open = 0;
    if (::poll(fds.data(), fds.size(), 0) >= 0) {
      for (const pollfd& p : fds)
        if (!(p.revents & POLLNVAL)) ++open;
      return open;
    }
    for (size_t fd = 0; fd < fds.size(); ++fd)
      if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
    return open;
  }();
  const rlim_t room = limit > given ? limit - given : 0;
  // Keep room for whatever the runtime opens; under a small limit, half.
  return room > 128 ? static_cast<int32_t>(room - 64) : static_cast<int32_t>(room / 2);
}

// ---- Interrupts -------------------------------------------------------------------

namespace {
volatile sig_atomic_t g_signal = 0;
std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signals{0};  // interrupts taken, on any thread

// After an interrupt, a write to standard output that makes no progress for
// this long gives the report up: the process ends by the signal.
constexpr int64_t kStalledWriteMs = 2000;
std::atomic<int64_t> g_signal_ms{0};  // when the interrupt came
std::atomic<int64_t> g_write_ms{0};   // when the write in progress began; 0: none
static_assert(std::atomic<int64_t>::is_always_lock_free);

int64_t NowMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

[[noreturn]] void EndBySignal(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

sem_t g_watch_start;  // posted by the first interrupt

// The first interrupt sets the flag and starts the watch on the report's
// writes; a second interrupt ends the process at once.
void OnSignal(int sig) {
  if (g_signals.fetch_add(1) > 0) EndBySignal(sig);
  g_signal = sig;
  g_signal_ms.store(NowMs());
  g_interrupted.store(true);
  ::sem_post(&g_watch_start);
}

// A thread of its own, so that no call of the run's is interrupted by it.
void* WatchWrites(void*) {
  while (::sem_wait(&g_watch_start) != 0) {
  }
  for (;;) {
    struct timespec pause = {0, 100L * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
    const int64_t began = g_write_ms.load();
    if (began != 0 && NowMs() - std::max(began, g_signal_ms.load()) >= kStalledWriteMs) EndBySignal(g_signal);
  }
}

// Marks a write to standard output as in progress while it lasts, since its
// start or the last piece that went out.
class WriteWatch {
 public:
  WriteWatch() { Progress(); }
  ~WriteWatch() { g_write_ms.store(0); }
  void Progress() { g_write_ms.store(NowMs()); }
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;
};
}  // namespace

void CatchInterrupts() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  // Without a thread for the watch (none can be started), a blocked report
  // holds the process until a second interrupt.
  ::sem_init(&g_watch_start, 0, 0);
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setstacksize(&attr, size_t{64} * 1024);
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t watch;
  ::pthread_create(&watch, &attr, WatchWrites, nullptr);
  ::pthread_attr_destroy(&attr);
}

bool Interrupted() { return g_interrupted.load(std::memory_order_relaxed); }

void EndIfInterrupted() {
  if (!g_interrupted.load()) return;
  try {
    Out().Flush();
  } catch (...) {
    // Ending by the signal all the same.
  }
  EndBySignal(g_signal ? g_signal : SIGTERM);
}

// ---- Standard error: status line ----------------------------------------------

bool ErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void WriteError(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// ---- Paths and texts ------------------------------------------------------------

std::optional<std::string> ExpandPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::string full;
  if (path[0] == '/') {
    full = path;
  } else {
    std::vector<char> buf(PATH_MAX);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
      if (errno != ERANGE) return std::nullopt;
      buf.resize(buf.size() * 2);
    }
    // Some systems answer with a text that is no path ("(unreachable)...")
    // when the current directory lies outside the process's root.
    if (buf[0] != '/') return std::nullopt;
    full = std::string(buf.data()) + "/" + path;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string name = full.substr(i, j - i);
    if (name == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!name.empty() && name != ".") {
      parts.push_back(std::move(name));
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  // A trailing separator stays, as it does on Windows.
  if (!out.empty() && path.back() == '/') out += '/';
  return out.empty() ? std::string("/") : out;
}

int CompareTexts(std::string_view a, std::string_view b) { return CompareKeys(a, b); }

std::vector<int32_t> CollationOrder(int32_t count, const std::function<std::string_view(int32_t)>& text) {
  std::vector<int32_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
    int c = CompareKeys(text(x), text(y));
    return c != 0 ? c < 0 : x < y;
  });
  return order;
}

// ---- Process ----------------------------------------------------------------------

int32_t ProcessorCount() {
#ifdef __linux__
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : static_cast<int32_t>(n);
}

namespace {
// Touches the next `kStackReserve` bytes of the stack, so that the kernel
// grows it now, while the address space has room: under a limit on the
// address space (RLIMIT_AS), a stack that has to grow later, once the heap
// has taken the rest (the unwinder of an exception thrown for memory that
// ran out, say), ends the process with SIGSEGV instead of the error report.
constexpr size_t kStackReserve = size_t{256} * 1024;
__attribute__((noinline)) void GrowStack() {
  char pad[kStackReserve];
  for (size_t i = 0; i < kStackReserve; i += 4096) pad[i] = 0;
  // The writes stay: the compiler is told that the array is read.
  __asm__ __volatile__("" : : "r"(pad) : "memory");
}
}  // namespace

void InitProcess() {
  GrowStack();
  // A closed pipe reader makes writes fail with EPIPE instead of killing us.
  ::signal(SIGPIPE, SIG_IGN);
  // Keep descriptors 0 to 2 occupied, so that nothing the tool opens becomes
  // "standard output" by accident; writes to a closed stdout then fail.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int n = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (n >= 0 && n != fd) ::close(n);
    }
  }
}

void SetMainArgs(int argc, char** argv) {
  g_argc = argv ? argc : 0;
  g_argv = argv;
}

std::vector<std::string> ProcessArgs() { return MainArgs(); }

std::string RawCommandLine() {
  std::string out;
  for (const auto& a : MainArgs()) {
    out += ' ';
    out += a.find(' ') != std::string::npos ? "\"" + a + "\"" : a;
  }
  size_t b = 0;
  while (b < out.size() && static_cast<unsigned char>(out[b]) <= 32) ++b;
  return out.substr(b);
}

void OpenUrl(const std::string& url) {
#ifdef __APPLE__
  const char* opener = "open";
#else
  const char* opener = "xdg-open";
#endif
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string arg0 = opener;
  char* argv[] = {arg0.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid;
  posix_spawnp(&pid, opener, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
}

// ---- Standard output -------------------------------------------------------------

void WriteStdout(std::string_view text) {
  WriteWatch watch;
  while (!text.empty()) {
    // After an interrupt, in pieces that a pipe with room takes at once, so
    // that a reader that drains slowly still counts as progress.
    const size_t piece = Interrupted() ? std::min<size_t>(text.size(), PIPE_BUF) : text.size();
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OutputError(std::string("Cannot write to standard output: ") + std::strerror(errno));
    }
    watch.Progress();
    text.remove_prefix(static_cast<size_t>(n));
  }
}

bool StdoutIsTerminal() {
  static const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  return terminal;
}

// ---- The system's own directories ----------------------------------------------

std::vector<std::string> SystemDirectories() {
  return {"/bin",  "/boot", "/dev",  "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/opt",
          "/proc", "/run",  "/sbin", "/sys", "/usr", "/var",   "/snap",  "/nix",    "/gnu"};
}

std::vector<std::string> SystemLayoutDirectories() {
  return {"/home", "/root", "/srv", "/mnt", "/media", "/tmp"};
}

namespace {

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  return {};
}

// The value of one line of user-dirs.dirs ("XDG_MUSIC_DIR=\"$HOME/Music\""),
// as the shell would read it: a path relative to $HOME or an absolute one.
std::optional<std::pair<std::string, std::string>> UserDirsLine(const std::string& line,
                                                                const std::string& home) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] == '#') return std::nullopt;
  const size_t eq = line.find('=', at);
  if (eq == std::string::npos) return std::nullopt;
  const std::string key = line.substr(at, eq - at);
  std::string value = line.substr(eq + 1);
  while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
    value.pop_back();
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  value = value.substr(1, value.size() - 2);
  std::string path;
  for (size_t k = 0; k < value.size(); ++k) {
    if (value[k] == '\\' && k + 1 < value.size()) {
      path += value[++k];
    } else {
      path += value[k];
    }
  }
  if (path.starts_with("$HOME")) {
    if (home.empty()) return std::nullopt;
    path = home + path.substr(5);
  }
  if (path.empty() || path[0] != '/') return std::nullopt;
  return std::make_pair(key, path);
}

// What the user-dirs.dirs at `file` says, over `dirs` (key and path): a
// key it names gets its path, a key of its own is added. Nothing when the
// file cannot be read.
void ReadUserDirsFile(const std::string& file, const std::string& home,
                      std::vector<std::pair<std::string, std::string>>& dirs) {
  FILE* f = std::fopen(file.c_str(), "re");
  if (!f) return;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    auto entry = UserDirsLine(line, home);
    if (!entry) continue;
    auto it = std::find_if(dirs.begin(), dirs.end(), [&](const auto& d) { return d.first == entry->first; });
    if (it != dirs.end())
      it->second = entry->second;
    else
      dirs.push_back(*entry);
  }
  std::fclose(f);
}

}  // namespace

std::vector<std::string> UserFolders() {
  const std::string home = HomeDirectory();
  // The XDG defaults, replaced by what user-dirs.dirs says.
  std::vector<std::pair<std::string, std::string>> dirs = {
      {"XDG_DESKTOP_DIR", "Desktop"},     {"XDG_DOCUMENTS_DIR", "Documents"},
      {"XDG_DOWNLOAD_DIR", "Downloads"},  {"XDG_MUSIC_DIR", "Music"},
      {"XDG_PICTURES_DIR", "Pictures"},   {"XDG_PUBLICSHARE_DIR", "Public"},
      {"XDG_TEMPLATES_DIR", "Templates"}, {"XDG_VIDEOS_DIR", "Videos"},
  };
  if (!home.empty())
    for (auto& d : dirs) d.second = home + "/" + d.second;
  else
    dirs.clear();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string file =
      config && config[0] == '/' ? std::string(config) : (home.empty() ? "" : home + "/.config");
  if (!file.empty()) {
    file += "/user-dirs.dirs";
    ReadUserDirsFile(file, home, dirs);
  }
  std::vector<std::string> out;
  out.reserve(dirs.size());
  for (auto& d : dirs) out.push_back(std::move(d.second));
  return out;
}

std::vector<std::string> SystemRoots() { return {"/"}; }

}  // namespace platform
