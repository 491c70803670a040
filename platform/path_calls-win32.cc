// The calls on whole paths and the directory search by pattern, Windows side
// (see platform.h): what only the tests use.
#include <windows.h>

#include <memory>

#include "platform/os_path.h"
#include "platform/platform.h"

namespace platform {

bool IsGoneDir(const std::string& path) {
  std::wstring w;
  if (!detail::ToOsPath(path, w)) return false;
  const DWORD a = GetFileAttributesW(w.c_str());
  // These are the attributes of the entry itself, so a link made as a directory link counts as a
  // directory.
  if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
  // Only the two not-found errors prove absence; after any other failure, such as denied access,
  // the answer stays false.
  const DWORD e = GetLastError();
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

bool SetAttributes(const std::string& path, uint32_t attr) {
  std::wstring w;
  return detail::ToOsPath(path, w) && SetFileAttributesW(w.c_str(), attr) != 0;
}

OsError RemoveDir(const std::string& path) {
  std::wstring w;
  if (!detail::ToOsPath(path, w)) return ERROR_INVALID_NAME;
  return RemoveDirectoryW(w.c_str()) ? 0 : static_cast<OsError>(GetLastError());
}

struct DirSearch::Impl {
  Impl() = default;
  ~Impl() {
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  // True while `data` holds the match that opening the search fetched and Next has not handed out
  // yet.
  bool first_pending = false;
};

// If ToOsPath refuses the pattern, `find` keeps its invalid value, so IsOpen and Next both return
// false.
DirSearch::DirSearch(const std::string& pattern) : impl_(std::make_unique<Impl>()) {
  std::wstring w;
  if (!detail::ToOsPath(pattern, w)) return;
  HANDLE h = FindFirstFileExW(w.c_str(), FindExInfoBasic, &impl_->data, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
    // Systems before Windows 7 know neither the basic info level nor the
    // large fetch.
    h = FindFirstFileW(w.c_str(), &impl_->data);
  }
  impl_->find = h;
  impl_->first_pending = h != INVALID_HANDLE_VALUE;
}

DirSearch::~DirSearch() = default;

bool DirSearch::IsOpen() const { return impl_->find != INVALID_HANDLE_VALUE; }

// Hands out the match from opening first, then advances `data` on each call. The end of the
// listing and an error both return false and leave `entry` untouched. Nothing is filtered here, so
// "." and ".." appear when the pattern matches them.
bool DirSearch::Next(SearchEntry& entry) {
  if (!IsOpen()) return false;
  if (impl_->first_pending) {
    impl_->first_pending = false;
  } else if (!FindNextFileW(impl_->find, &impl_->data)) {
    return false;
  }
  entry.Name = detail::FromOsText(impl_->data.cFileName);
  entry.Attr = impl_->data.dwFileAttributes;
  return true;
}

}  // namespace platform
