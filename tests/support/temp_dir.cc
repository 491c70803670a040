/*
 * Makes a uniquely named directory under the system's temporary one and deletes it with its
 * contents on destruction. The constructor fixes the absolute root; the later calls build on it
 * through Path, so tests pass relative names. Texts stay UTF-8 and become filesystem paths at the
 * library calls.
 */
#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

// A plain std::string would be read in the native narrow encoding, which on Windows may not be
// UTF-8.
fs::path FromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string ToUtf8(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace

TempDir::TempDir() {
  // Keeps names apart when two objects read the same clock value.
  static std::atomic<int> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path base =
      fs::temp_directory_path() / ("vacora-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  fs::create_directories(base);
  path_ = ToUtf8(fs::absolute(base));
  while (path_.size() > 1 && (path_.back() == '/' || path_.back() == '\\')) path_.pop_back();
}

TempDir::~TempDir() {
  // Filesystem errors land here, since an exception leaving a destructor ends the program.
  std::error_code ec;
  // Tests may leave read-only entries behind; make them writable first.
  for (auto it = fs::recursive_directory_iterator(FromUtf8(path_), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(FromUtf8(path_), ec);
}

std::string TempDir::Path(const std::string& rel) const {
  std::string out = path_;
  if (rel.empty()) return out;
  out += platform::kPathSep;
  for (char c : rel) out += (c == '/') ? platform::kPathSep : c;
  return out;
}

std::string TempDir::MakeDirs(const std::string& rel) const {
  std::string p = Path(rel);
  fs::create_directories(FromUtf8(p));
  return p;
}

std::string TempDir::MakeFile(const std::string& rel, const std::string& content) const {
  std::string p = Path(rel);
  fs::create_directories(FromUtf8(p).parent_path());
  std::ofstream f(FromUtf8(p), std::ios::binary);
  if (!f) throw std::runtime_error("cannot create " + p);
  f << content;
  return p;
}

bool TempDir::Exists(const std::string& rel) const {
  std::error_code ec;
  // Examines the entry itself, so a link whose target is gone still exists.
  return fs::symlink_status(FromUtf8(Path(rel)), ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace testing_support
