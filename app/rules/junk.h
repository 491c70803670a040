// The files that --junk lets go with the directory holding them: the names
// file managers leave behind in folders that look empty to the user, and the
// user's own masks. Matched as exclusion masks are ("*" and "?", any case).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/name_mask.h"

// The built-in masks: macOS Finder's folder settings (.DS_Store) and its
// AppleDouble companions on foreign file systems (._*), Windows Explorer's
// thumbnail caches (Thumbs.db, ehthumbs.db) and folder settings
// (desktop.ini), KDE Dolphin's folder settings (.directory).
inline constexpr std::array<std::string_view, 6> kBuiltInJunkMasks = {
    ".DS_Store", "._*", "Thumbs.db", "ehthumbs.db", "desktop.ini", ".directory"};

class JunkFiles {
 public:
  // The built-in masks and `user_masks`, compiled here, once.
  explicit JunkFiles(const std::vector<std::string>& user_masks);

  // Whether a file named `name` is junk by its name (its kind and links are
  // the listing's to check).
  bool Matches(std::string_view name) const;

 private:
  std::vector<platform::NameMask> masks_;
};
