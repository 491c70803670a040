// --one-file-system: directories on another file system than the main
// directory's (mount points; on Windows, other volumes), or links whose
// targets lie there, are neither entered nor removed, and so everything
// above them stays.
#pragma once

#include <cstdint>
#include <functional>

#include "app/engine/listed_tree.h"
#include "platform/platform.h"

class OneFileSystem {
 public:
  explicit OneFileSystem(bool on) : on_(on) {}
  bool On() const { return on_; }
  // Whether a directory on `volume` lies on another file system than the
  // main directory's `main_volume`.
  bool Foreign(uint64_t volume, uint64_t main_volume) const { return on_ && volume != main_volume; }
  // Whether node `i` of `tree` (a link: its target) lies on another file
  // system. `identity_now` gives the identity an open shows now, or false;
  // it is asked only for what the listing did not open or enter.
  bool Keeps(const ListedTree& tree, int32_t i,
             const std::function<bool(platform::FileId& id)>& identity_now) const;

 private:
  bool on_;
};
