// The calls on whole paths, Windows side (see platform.h).
#include <windows.h>

#include "platform/os_path.h"
#include "platform/platform.h"

namespace platform {

bool IsGoneDir(const std::string& path) {
  std::wstring w;
  if (!detail::ToOsPath(path, w)) return false;
  const DWORD a = GetFileAttributesW(w.c_str());
  // A directory link carries the directory bit itself, so one with a missing target still counts
  // as present.
  if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
  // Other errors, such as access denied, prove nothing and give false.
  const DWORD e = GetLastError();
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

// Bits left out of `attr` are cleared, not kept.
bool SetAttributes(const std::string& path, uint32_t attr) {
  std::wstring w;
  return detail::ToOsPath(path, w) && SetFileAttributesW(w.c_str(), attr) != 0;
}

OsError RemoveDir(const std::string& path) {
  std::wstring w;
  if (!detail::ToOsPath(path, w)) return ERROR_INVALID_NAME;
  // Takes only an empty directory; a directory link goes without its target.
  return RemoveDirectoryW(w.c_str()) ? 0 : static_cast<OsError>(GetLastError());
}

}  // namespace platform
