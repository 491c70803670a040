// A bare Git repository (`git init --bare`, a server's repositories): a
// directory holding a file HEAD and directories objects and refs. Its empty
// directories are part of its layout (refs/heads, refs/tags, objects/info),
// so it is kept whole.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

class BareGitScan {
 public:
  void See(std::string_view name, platform::EntryKind kind);
  bool Found() const { return seen_ == kAll; }

 private:
  static constexpr uint8_t kAll = 7;
  uint8_t seen_ = 0;
};
