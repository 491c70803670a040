// The calls on whole paths, POSIX side (see platform.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace platform
