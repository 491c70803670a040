// Test help for directory links and, under Wine, for the Linux commands that
// do what a Windows program cannot do there (Wine's CreateSymbolicLinkW
// reports success and makes nothing; a Linux symbolic link shows to a Windows
// program as a directory link).
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace test_links {

#ifdef _WIN32

// Whether this Windows program runs under Wine (whose ntdll says so).
inline bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline std::wstring Widen(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline bool Exists(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The Linux path of an existing Windows path when running under Wine; empty
// on Windows itself.
inline std::string UnixPath(const std::string& path) {
  using Fn = char*(CDECL*)(LPCWSTR);
  HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
  FARPROC proc = k32 ? GetProcAddress(k32, "wine_get_unix_file_name") : nullptr;
  if (proc == nullptr) return std::string();
  char* p = reinterpret_cast<Fn>(reinterpret_cast<void*>(proc))(Widen(path).c_str());
  if (p == nullptr) return std::string();
  std::string out(p);
  HeapFree(GetProcessHeap(), 0, p);
  return out;
}

// Runs `command` with the Linux shell under Wine (which starts ELF programs
// directly) and waits for it; true when it succeeded. Wine hands out no
// handle to wait on for a Linux process, so the command leaves a mark
// file when it succeeds, and the mark is awaited. `command` must not hold a
// double quote.
inline bool RunUnixCommand(const std::string& command) {
  if (!UnderWine()) return false;
  static int count = 0;
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return false;
  std::string dir;
  for (DWORD i = 0; i < n; ++i) dir += static_cast<char>(temp[i]);  // an ASCII path under Wine
  const std::string unix_dir = UnixPath(dir);
  if (unix_dir.empty()) return false;
  const std::string mark =
      "vacora-unix-done-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
  std::wstring cmd = Widen("/bin/sh -c \"" + command + " && touch '" + unix_dir + "/" + mark + "'\"");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(L"Z:\\bin\\sh", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return false;
  }
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  const std::string mark_path = dir + mark;
  for (int i = 0; i < 2400; ++i) {  // up to a minute
    if (Exists(mark_path)) {
      DeleteFileW(Widen(mark_path).c_str());
      return true;
    }
    Sleep(25);
  }
  return false;
}

#else

inline bool UnderWine() { return false; }

#endif

// A symbolic link to a directory for one test, removed again (the link only)
// when the test ends, unless it was moved or removed meanwhile.
class DirLink {
 public:
  // `target` must be an absolute path of an existing directory, `link` a
  // name in an existing directory.
  DirLink(const std::string& target, const std::string& link) : link_(link) {
#ifdef _WIN32
    const std::wstring wl = Widen(link);
    if (CreateSymbolicLinkW(wl.c_str(), Widen(target).c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        Exists(link)) {
      ok_ = true;
      return;
    }
    // Under Wine: a Linux link made with the Linux form of the paths.
    const size_t sep = link.find_last_of('\\');
    const std::string parent = sep == std::string::npos ? std::string() : UnixPath(link.substr(0, sep));
    const std::string unix_target = UnixPath(target);
    if (!parent.empty() && !unix_target.empty()) {
      unix_link_ = parent + "/" + link.substr(sep + 1);
      ok_ = RunUnixCommand("ln -s '" + unix_target + "' '" + unix_link_ + "'") && Exists(link);
    }
    if (!ok_) {
      why_ =
          "no directory symbolic link can be made here (Windows needs developer mode or the "
          "privilege; under Wine the Linux shell could not make one)";
    }
#else
    ok_ = ::symlink(target.c_str(), link.c_str()) == 0;
    if (!ok_) why_ = "symlink() failed";
#endif
  }

  ~DirLink() {
    if (!ok_) return;
#ifdef _WIN32
    if (!unix_link_.empty()) {
      // Wine would remove the link's target: Linux removes the link itself.
      RunUnixCommand("if [ -L '" + unix_link_ + "' ]; then rm '" + unix_link_ + "'; fi");
    } else {
      DWORD a = GetFileAttributesW(Widen(link_).c_str());
      if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        RemoveDirectoryW(Widen(link_).c_str());
      }
    }
#else
    struct stat st;
    if (::lstat(link_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(link_.c_str());
#endif
  }

  DirLink(const DirLink&) = delete;
  DirLink& operator=(const DirLink&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

 private:
  std::string link_;
  std::string unix_link_;  // set when Linux made the link under Wine
  std::string why_;
  bool ok_ = false;
};

}  // namespace test_links
