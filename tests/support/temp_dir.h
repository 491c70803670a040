// A fresh directory for one test, removed with everything in it afterwards.
// Paths are UTF-8 texts with the platform's separator, the form the tool's
// own routines take and give.
#pragma once

#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute path of the directory itself.
  const std::string& path() const { return path_; }
  // `rel` uses "/" between names; the result uses the platform's separator.
  std::string Path(const std::string& rel) const;
  // Creates the directory `rel` and every missing parent.
  std::string MakeDirs(const std::string& rel) const;
  // Creates a file `rel` (parents included) holding `content`.
  std::string MakeFile(const std::string& rel, const std::string& content = "x") const;
  bool Exists(const std::string& rel) const;

 private:
  std::string path_;
};

}  // namespace testing_support
