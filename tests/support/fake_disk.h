// An in-memory disk for the engine's test build: a tree of directories,
// files and links, each with an identity, that the platform's
// directory-handle calls act on in place of the OS (see fake_disk_names.h).
// A handle stays on the object it opened, wherever that is moved, as a
// descriptor does. A test builds the tree, names a call on one object at
// which something happens (the tree changes, the call fails), runs the
// engine and looks at the report and at what is left: races are played
// exactly, and no call reaches the host's disk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace testing_support {

// The calls a test can name: each is counted per object it acts on.
// What an object on the disk is: a directory, a file or a link.
enum ObjectType : uint8_t;

enum class DiskCall : uint8_t {
  Open,    // a directory opened (by path, from its parent, its child, or through a link)
  Read,    // a directory's entries read
  Look,    // an entry looked at (kind and identity, links not followed)
  Remove,  // an entry removed (a directory, a link, a file)
};

class FakeDisk {
 public:
  // The disk the platform calls act on from now on; one at a time.
  FakeDisk();
  ~FakeDisk();
  FakeDisk(const FakeDisk&) = delete;
  FakeDisk& operator=(const FakeDisk&) = delete;

  // The tree. `rel` names an object by the names from the disk's root,
  // joined by "/"; "" is the root.
  // The path the tool is given for `rel`, in the platform's form.
  std::string Path(std::string_view rel) const;
  // A directory with every missing one above it; a new one on `volume`
  // (0: its parent's) is the root of a file system mounted there.
  void MakeDirs(std::string_view rel, uint64_t volume = 0);
  void MakeFile(std::string_view rel);
  // A link to `target` (a `rel` name); `trusted` false: another user's.
  void MakeLink(std::string_view rel, std::string_view target, bool trusted = true);
  // Removes the object and all it holds.
  void Remove(std::string_view rel);
  // Moves the object at `from` to `to` (whose parent exists).
  void Move(std::string_view from, std::string_view to);
  void SetModified(std::string_view rel, platform::FileTime t);
  // The identity an open shows (a link: its own).
  platform::FileId Id(std::string_view rel) const;
  // Every object below the root in the order of its names: "a/" for a
  // directory, "a/f" for a file, "a/l -> t" for a link.
  std::vector<std::string> Tree() const;

  // Races and failures, on the object at `rel` when they are set: `fn`
  // runs right before (or after) the `nth` call of `call` on it, on the
  // thread that makes the call, without the disk's lock, so it may change
  // the tree or wait for another thread.
  void Before(DiskCall call, std::string_view rel, std::function<void()> fn, int nth = 1);
  void After(DiskCall call, std::string_view rel, std::function<void()> fn, int nth = 1);
  // The `nth` call (0: every one) of `call` on it fails with `error`.
  void Fail(DiskCall call, std::string_view rel, platform::OsError error, int nth = 0);
  // How many calls of `call` acted on the object at `rel` so far.
  int Calls(DiskCall call, std::string_view rel) const;
  // How many handles may be open at once (the limit the run is told of).
  void LimitHandles(int32_t limit);

  // ---- The side the platform calls use --------------------------------------
  struct Object;
  using ObjectPtr = std::shared_ptr<Object>;
  static FakeDisk& Current();
  std::recursive_mutex& Lock() const { return lock_; }
  // What `path` (the platform's form) resolves to, every link followed but
  // the last one's when `follow_last` is false; none with `error` set.
  ObjectPtr Resolve(const std::string& path, bool follow_last, platform::OsError& error) const;
  // `name` in the directory `dir`; `follow` a final link.
  ObjectPtr Step(const ObjectPtr& dir, std::string_view name, bool follow, platform::OsError& error) const;
  // Where the link `link` leads, links followed; none when nowhere.
  ObjectPtr Target(const ObjectPtr& link, platform::OsError& error) const;
  platform::EntryKind KindOf(const ObjectPtr& o) const;
  ObjectPtr Root() const { return root_; }
  // Handles: a slot per open object.
  int32_t OpenHandle(const ObjectPtr& o, platform::OsError& error);
  void CloseHandle(int32_t h);
  ObjectPtr OfHandle(int32_t h) const;
  int32_t HandleLimit() const { return limit_; }
  // Counts the call and runs its hooks before it; the error it is to fail
  // with, or 0.
  platform::OsError Starting(DiskCall call, const ObjectPtr& o);
  void Ended(DiskCall call, const ObjectPtr& o);
  // Takes `o` out of the directory that holds it.
  void Unlink(const ObjectPtr& o);

 private:
  struct Hook {
    DiskCall call;
    const Object* on;
    int nth;  // 0: every call
    bool before;
    std::function<void()> fn;
    platform::OsError error = 0;
  };
  ObjectPtr At(std::string_view rel, bool follow_last = false) const;
  ObjectPtr Make(std::string_view rel, ObjectType type, uint64_t volume);
  std::vector<std::function<void()>> Due(DiskCall call, const Object* o, bool before, int count,
                                         platform::OsError* error);

  mutable std::recursive_mutex lock_;
  ObjectPtr root_;
  uint64_t next_file_ = 100;
  std::vector<Hook> hooks_;
  std::map<std::pair<int, const Object*>, int> calls_;
  std::vector<ObjectPtr> handles_;  // none in a free slot
  int32_t open_ = 0;
  int32_t limit_ = 4096;
};

}  // namespace testing_support
