// The calls on whole paths and the directory search by pattern, POSIX side
// (see platform.h): what only the tests use.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/name_mask.h"
#include "platform/os_path.h"
#include "platform/platform.h"

namespace platform {

bool IsGoneDir(const std::string& path) {
  bool gone = false;
  const bool resolved = detail::AtPathDo(path, [&](int dirfd, const char* leaf) {
    struct stat st;
    if (::fstatat(dirfd, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      gone = errno == ENOENT || errno == ENOTDIR;
    } else if (S_ISLNK(st.st_mode)) {
      // A link that is still there is gone only when it plainly leads to no
      // directory; one that cannot be resolved proves nothing.
      gone = ::fstatat(dirfd, leaf, &st, 0) == 0 && !S_ISDIR(st.st_mode);
    } else {
      gone = !S_ISDIR(st.st_mode);
    }
  });
  return resolved ? gone : errno == ENOENT || errno == ENOTDIR;
}

bool SetAttributes(const std::string& path, uint32_t) { return GetAttributes(path) != kInvalidAttributes; }

OsError RemoveDir(const std::string& path) {
  OsError error = 0;
  const bool resolved = detail::AtPathDo(path, [&](int dirfd, const char* leaf) {
    struct stat st;
    if (::fstatat(dirfd, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno;
      return;
    }
    const int flags = S_ISLNK(st.st_mode) ? 0 : AT_REMOVEDIR;
    if (::unlinkat(dirfd, leaf, flags) != 0) error = errno == EEXIST ? ENOTEMPTY : errno;
  });
  return resolved ? error : errno;
}

struct DirSearch::Impl {
  explicit Impl(std::string_view pattern) : mask(pattern) {}
  ~Impl() {
    if (dir) ::closedir(dir);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  DIR* dir = nullptr;
  NameMask mask;
};

DirSearch::DirSearch(const std::string& pattern) {
  const size_t slash = pattern.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string(".") : pattern.substr(0, slash);
  if (slash == 0) dir.assign(1, '/');
  impl_ = std::make_unique<Impl>(slash == std::string::npos ? pattern : pattern.substr(slash + 1));
  detail::AtPathDo(dir, [&](int dirfd, const char* leaf) {
    const int fd = ::openat(dirfd, leaf, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    impl_->dir = ::fdopendir(fd);
    if (!impl_->dir) ::close(fd);
  });
}

DirSearch::~DirSearch() = default;

bool DirSearch::IsOpen() const { return impl_->dir != nullptr; }

bool DirSearch::Next(SearchEntry& entry) {
  if (!impl_->dir) return false;
  while (const struct dirent* d = ::readdir(impl_->dir)) {
    if (!impl_->mask.Matches(d->d_name)) continue;
    if (d->d_type == DT_DIR) {
      entry.Attr = kAttrDirectory;
    } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
      const uint32_t a = detail::AttributesAt(::dirfd(impl_->dir), d->d_name);
      // An entry that vanished between the read and the query is skipped,
      // as the OS would no longer list it.
      if (a == kInvalidAttributes) continue;
      entry.Attr = a;
    } else {
      entry.Attr = 0x80;  // a plain file
    }
    entry.Name = d->d_name;
    return true;
  }
  return false;
}

}  // namespace platform
