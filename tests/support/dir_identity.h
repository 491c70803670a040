// A directory's identity read by its path, with its final path, as one value
// the tests and the reference walk compare: two directories that a file
// system gives one identity (under Wine, Linux mount roots) still differ.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace testing_support {

using WholeIdentity = std::pair<platform::FileId, std::string>;

// Nothing when the identity cannot be read.
inline std::optional<WholeIdentity> WholeIdentityOf(const std::string& path) {
  WholeIdentity id;
  if (!platform::GetDirIdentity(path, id.first, id.second)) return std::nullopt;
  return id;
}

}  // namespace testing_support
