// The in-memory disk, and the platform's directory-handle calls on it (built
// under the names of fake_disk_names.h). What the calls check and answer
// follows the OS's handle calls: a removal looks at the entry first and
// acts only on the object it was asked for; a link is followed only where
// the call says so; a handle reads the directory it opened, wherever that
// stands now.
#include "tests/support/fake_disk.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "platform/error_codes.h"

namespace testing_support {

using platform::EntryKind;
using platform::Errors;
using platform::FileId;
using platform::OsError;

// A File object is not followed by anything: lookups treat Dir as the type that may have entries
// below it, and Link as the type that leads elsewhere.
enum ObjectType : uint8_t { Dir, File, Link };

// Ownership runs downwards: a directory's `entries` share in its children, while `parent` is a
// plain pointer back up. Handles share in the object too, so a directory taken out of the tree
// lives on while a handle stands on it. The shared_from_this base lets Step turn `parent` back
// into an ObjectPtr for "..".
struct FakeDisk::Object : std::enable_shared_from_this<FakeDisk::Object> {
  ObjectType type = Dir;
  uint64_t volume = 1;
  // Numbers come from a counter that only goes up, so a name removed and made again gets a new
  // number. The removal calls rely on that to notice a replaced entry.
  uint64_t file = 0;
  // The transparent comparison lets Step look up a string_view without building a string.
  std::map<std::string, ObjectPtr, std::less<>> entries;  // a directory's
  // Null for the root and for an object that was taken out of the tree; walks upwards tell the two
  // apart by comparing with the root first.
  Object* parent = nullptr;                               // the directory that holds it now
  // Looked up from the disk's root each time the link is followed, so it may name nothing, or
  // something made later.
  std::string target;                                     // a link's, as a `rel` name
  bool trusted = true;                                    // a link's owner is trusted
  platform::FileTime modified = 0;
};

namespace {

// The platform calls take no disk argument, so they reach the one live disk through this pointer.
FakeDisk* g_disk = nullptr;

// The handle table of this thread (see UseOwnHandleTableAndCredentials).
thread_local uint32_t t_table = 0;
// Table 0 belongs to threads that never asked for their own; the first that asks gets 1.
std::atomic<uint32_t> g_tables{0};

// The root of the disk's paths.
std::string RootPath() { return platform::kPathSep == '/' ? "/" : "V:\\"; }

// Empty pieces are dropped, so "a//b/" gives "a" and "b", and "" gives nothing. After the last
// piece `end` is s.size(), which puts `at` one past it and ends the loop.
std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= s.size()) {
    const size_t end = std::min(s.find(sep, at), s.size());
    if (end > at) names.emplace_back(s.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// The names of `path` below the disk's root; false when it is not on it.
bool NamesOf(const std::string& path, std::vector<std::string>& names) {
  // The root alone is on the disk and gives no names; a relative path lacks the root in front and
  // is refused.
  const std::string root = RootPath();
  if (path.compare(0, root.size(), root) != 0) return false;
  names = Split(std::string_view(path).substr(root.size()), platform::kPathSep);
  return true;
}

// Limits the hops of one chain in Target, so two links that lead to each other end in an error
// instead of a loop without end.
constexpr int kMostLinks = 40;

}  // namespace

// The check stands before `g_disk` is set, and a constructor that throws runs no destructor, so a
// refused second disk leaves the first one current.
FakeDisk::FakeDisk() : root_(std::make_shared<Object>()) {
  root_->file = next_file_++;
  if (g_disk) throw std::logic_error("one fake disk at a time");
  g_disk = this;
}

// Open DirHandles must be gone by now: their destructor asks for the current disk, and an
// exception leaving a destructor ends the program.
FakeDisk::~FakeDisk() { g_disk = nullptr; }

FakeDisk& FakeDisk::Current() {
  if (!g_disk) throw std::logic_error("no fake disk");
  return *g_disk;
}

// Tests write names with '/' on each platform: "a/b" becomes "/a/b" or "V:\a\b", and "" is the
// root.
std::string FakeDisk::Path(std::string_view rel) const {
  std::string p = RootPath();
  for (char c : rel) p += c == '/' ? platform::kPathSep : c;
  return p;
}

// Throws instead of returning null, so a mistyped name in a test's setup shows at once. Without
// `follow_last` a link in the last place is returned itself; links before it are followed.
FakeDisk::ObjectPtr FakeDisk::At(std::string_view rel, bool follow_last) const {
  OsError error = 0;
  ObjectPtr o = Resolve(Path(rel), follow_last, error);
  if (!o) throw std::logic_error("nothing at " + std::string(rel));
  return o;
}

// Missing directories on the way are made too. With an empty disk, Make("a/b", Dir, 2) gives "a"
// the root's volume 1 and "b" volume 2, and what is later made below "b" takes 2 from it. A
// directory that exists already is returned as it is, keeping its volume; a file or link may not
// take an existing name.
FakeDisk::ObjectPtr FakeDisk::Make(std::string_view rel, ObjectType type, uint64_t volume) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const std::vector<std::string> names = Split(rel, '/');
  ObjectPtr at = root_;
  for (size_t k = 0; k < names.size(); ++k) {
    auto it = at->entries.find(names[k]);
    if (it != at->entries.end()) {
      if (k + 1 == names.size() && type != Dir) throw std::logic_error("exists: " + std::string(rel));
      at = it->second;
      continue;
    }
    auto o = std::make_shared<Object>();
    o->type = k + 1 == names.size() ? type : Dir;
    // Volume 0 means "the same as the directory above"; another number makes the last name the
    // root of a mount.
    o->volume = k + 1 == names.size() && volume != 0 ? volume : at->volume;
    o->file = next_file_++;
    o->parent = at.get();
    at->entries.emplace(names[k], o);
    at = o;
  }
  return at;
}

void FakeDisk::MakeDirs(std::string_view rel, uint64_t volume) { Make(rel, Dir, volume); }
void FakeDisk::MakeFile(std::string_view rel) { Make(rel, File, 0); }

// The target is stored unchecked, which lets a test make links that lead nowhere or round in a
// circle.
void FakeDisk::MakeLink(std::string_view rel, std::string_view target, bool trusted) {
  ObjectPtr link = Make(rel, Link, 0);
  std::lock_guard<std::recursive_mutex> g(lock_);
  link->target = target;
  link->trusted = trusted;
}

// Finds the entry by object, not by name. The caller must pass a pointer of its own, not a
// reference to the one inside `entries`: the erase destroys that one, and `o` is still used
// afterwards. The root, or an object already taken out, is left alone.
void FakeDisk::Unlink(const ObjectPtr& o) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!o->parent) return;
  Object* up = o->parent;
  for (auto it = up->entries.begin(); it != up->entries.end(); ++it) {
    if (it->second != o) continue;
    up->entries.erase(it);
    break;
  }
  // The null parent marks the object as removed; ReadEntries, AncestorIds and PathNames test for
  // it through handles that are still open.
  o->parent = nullptr;
}

// Unlike RemoveChild, this asks nothing about kind, contents or volume, and it runs and counts no
// hooks.
void FakeDisk::Remove(std::string_view rel) { Unlink(At(rel)); }

// The object itself moves, so its number, its contents and the handles on it stay valid. All
// lookups and the check for a taken name come before Unlink, so a move that throws leaves the tree
// as it was. At and Unlink take the lock again, which the recursive mutex allows.
void FakeDisk::Move(std::string_view from, std::string_view to) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const ObjectPtr o = At(from);
  const size_t cut = to.find_last_of('/');
  const ObjectPtr up = cut == std::string_view::npos ? root_ : At(to.substr(0, cut), true);
  const std::string name(cut == std::string_view::npos ? to : to.substr(cut + 1));
  if (up->entries.count(name)) throw std::logic_error("exists: " + std::string(to));
  Unlink(o);
  o->parent = up.get();
  up->entries.emplace(name, o);
}

void FakeDisk::SetModified(std::string_view rel, platform::FileTime t) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  At(rel)->modified = t;
}

FileId FakeDisk::Id(std::string_view rel) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const ObjectPtr o = At(rel);
  return {o->volume, o->file};
}

// Gives each directory before its contents, in name order, as "a/", "a/f", "l -> a". Links are
// printed and not entered, so a circle of links cannot trap the walk.
std::vector<std::string> FakeDisk::Tree() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  std::vector<std::string> out;
  // A std::function because the lambda has to call itself by name.
  const std::function<void(const Object&, const std::string&)> walk = [&](const Object& d,
                                                                          const std::string& base) {
    for (const auto& [name, o] : d.entries) {
      const std::string rel = base + name;
      if (o->type == Dir) {
        out.push_back(rel + "/");
        walk(*o, rel + "/");
      } else {
        out.push_back(o->type == Link ? rel + " -> " + o->target : rel);
      }
    }
  };
  walk(*root_, "");
  return out;
}

// The hook is tied to the object that stands at `rel` now, not to the path, and moves along with
// it. `nth` counts all calls on that object, those before the hook was set included: after two
// looks, 3 means the next one. With 0 it runs on each call.
void FakeDisk::Before(DiskCall call, std::string_view rel, std::function<void()> fn, int nth) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  hooks_.push_back({call, At(rel).get(), nth, true, std::move(fn)});
}

// These hooks run from Ended. A read or removal that fails returns before it gets there; an open
// still gets there when no handle was free.
void FakeDisk::After(DiskCall call, std::string_view rel, std::function<void()> fn, int nth) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  hooks_.push_back({call, At(rel).get(), nth, false, std::move(fn)});
}

// A hook with no function, run at the start: Starting hands its error to the call, which returns
// it before doing its work.
void FakeDisk::Fail(DiskCall call, std::string_view rel, OsError error, int nth) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  hooks_.push_back({call, At(rel).get(), nth, true, nullptr, error});
}

// Counted in Starting, so calls that Fail made fail are included.
int FakeDisk::Calls(DiskCall call, std::string_view rel) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = calls_.find({static_cast<int>(call), At(rel).get()});
  return it == calls_.end() ? 0 : it->second;
}

void FakeDisk::LimitHandles(int32_t limit) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  limit_ = limit;
}

// Only gathers the hooks, as copies, for the caller to run once the lock is released. With `nth`
// 2, a count of 1 is passed over and a count of 2 is due. If several hooks carry an error, the
// last one set wins.
std::vector<std::function<void()>> FakeDisk::Due(DiskCall call, const Object* o, bool before, int count,
                                                 OsError* error) {
  std::vector<std::function<void()>> due;
  for (const Hook& h : hooks_) {
    if (h.call != call || h.on != o || h.before != before || (h.nth != 0 && h.nth != count)) continue;
    if (h.fn) due.push_back(h.fn);
    if (h.error && error) *error = h.error;
  }
  return due;
}

// Counts the call, then runs its hooks outside the lock, so a hook may wait for another thread
// that uses the disk. Hooks may also set further hooks, since `due` holds copies. They run even
// when an error is returned.
OsError FakeDisk::Starting(DiskCall call, const ObjectPtr& o) {
  OsError error = 0;
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const int count = ++calls_[{static_cast<int>(call), o.get()}];
    due = Due(call, o.get(), true, count, &error);
  }
  for (const auto& fn : due) fn();
  return error;
}

// Reads the count without raising it, so an After hook sees the number Starting gave the same
// call, as long as no other call of that kind on the object came between.
void FakeDisk::Ended(DiskCall call, const ObjectPtr& o) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    due = Due(call, o.get(), false, calls_[{static_cast<int>(call), o.get()}], nullptr);
  }
  for (const auto& fn : due) fn();
}

// Returns the first object in the chain that is not a link; something that is no link comes back
// unchanged. Null means the chain broke off, with the reason in `error`.
FakeDisk::ObjectPtr FakeDisk::Target(const ObjectPtr& link, OsError& error) const {
  ObjectPtr at = link;
  for (int hops = 0; at && at->type == Link; ++hops) {
    if (hops == kMostLinks) {
      error = Errors().not_directory;
      return nullptr;
    }
    // The last name is not followed here, so each link in the chain comes back to this loop and is
    // counted.
    at = Resolve(Path(at->target), false, error);
  }
  return at;
}

// The single lookup that paths and handles both go through. It resets `error`, so a null result
// carries the reason of this step. With `follow` off, a link is returned as itself.
FakeDisk::ObjectPtr FakeDisk::Step(const ObjectPtr& dir, std::string_view name, bool follow,
                                   OsError& error) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  error = 0;
  if (dir->type != Dir) {
    error = Errors().not_directory;
    return nullptr;
  }
  if (name == ".") return dir;
  if (name == "..") {
    // The root has no parent either, so it must be handled before the parent test, which would
    // take it for a removed directory.
    if (dir == root_) return root_;
    if (dir->parent) return dir->parent->shared_from_this();
    error = Errors().not_found;
    return nullptr;
  }
  auto it = dir->entries.find(name);
  if (it == dir->entries.end()) {
    error = Errors().not_found;
    return nullptr;
  }
  if (it->second->type != Link || !follow) return it->second;
  ObjectPtr t = Target(it->second, error);
  if (!t && !error) error = Errors().not_found;
  return t;
}

// Holds the lock over the whole walk, so the tree cannot change between two names. On success
// `error` may never be written when the path is the root, so callers set it to 0 first.
FakeDisk::ObjectPtr FakeDisk::Resolve(const std::string& path, bool follow_last, OsError& error) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  std::vector<std::string> names;
  if (!NamesOf(path, names)) {
    error = Errors().not_found;
    return nullptr;
  }
  ObjectPtr at = root_;
  for (size_t k = 0; k < names.size() && at; ++k)
    at = Step(at, names[k], follow_last || k + 1 < names.size(), error);
  return at;
}

// A link counts as DirLink only while its target is a directory; one that leads to a file, to
// nothing or in a circle is Other.
EntryKind FakeDisk::KindOf(const ObjectPtr& o) const {
  if (o->type == Dir) return EntryKind::Dir;
  if (o->type == File) return EntryKind::Other;
  OsError error = 0;
  const ObjectPtr t = Target(o, error);
  return t && t->type == Dir ? EntryKind::DirLink : EntryKind::Other;
}

// Reuses the lowest free slot, so a closed handle's number soon stands for something else. The
// limit is held against `open_`, since `handles_` keeps its empty slots.
int32_t FakeDisk::OpenHandle(const ObjectPtr& o, OsError& error) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (open_ >= limit_) {
    error = Errors().too_many_open;
    return -1;
  }
  ++open_;
  for (size_t k = 0; k < handles_.size(); ++k) {
    if (handles_[k]) continue;
    handles_[k] = o;
    return static_cast<int32_t>(k);
  }
  handles_.push_back(o);
  return static_cast<int32_t>(handles_.size() - 1);
}

// A number that is out of range or already closed is ignored, so `open_` is not lowered twice for
// one open.
void FakeDisk::CloseHandle(int32_t h) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (h < 0 || static_cast<size_t>(h) >= handles_.size() || !handles_[h]) return;
  handles_[h].reset();
  --open_;
}

// A closed slot and a number out of range both give null, which most callers answer as a bad
// handle.
FakeDisk::ObjectPtr FakeDisk::OfHandle(int32_t h) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return h >= 0 && static_cast<size_t>(h) < handles_.size() ? handles_[h] : nullptr;
}

}  // namespace testing_support

// ---- The platform's calls on the fake disk ------------------------------------------

namespace platform {

namespace {

using testing_support::Dir;
using testing_support::DiskCall;
using testing_support::FakeDisk;
using testing_support::File;
using testing_support::Link;
using Object = FakeDisk::Object;
using ObjectPtr = FakeDisk::ObjectPtr;
using Guard = std::lock_guard<std::recursive_mutex>;

FakeDisk& Disk() { return FakeDisk::Current(); }

// The native type may be a pointer or an integer. The step through intptr_t keeps the value, -1
// included, at pointer width.
template <typename N>
N ToNative(int32_t h) {
  if constexpr (std::is_pointer_v<N>) {
    return reinterpret_cast<N>(static_cast<intptr_t>(h));
  } else {
    return static_cast<N>(h);
  }
}
template <typename N>
int32_t FromNative(N n) {
  if constexpr (std::is_pointer_v<N>) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(n));
  } else {
    return static_cast<int32_t>(n);
  }
}

// Opens the directory `o` (none: `error` tells why) after the hooks of its
// open ran; `again` finds what stands there once they have.
template <typename Again>
int32_t OpenDir(ObjectPtr o, OsError& error, Again&& again) {
  if (!o) return -1;
  if (const OsError injected = Disk().Starting(DiskCall::Open, o)) {
    error = injected;
    return -1;
  }
  // Kept so that Ended is told of the object Starting counted, even when a hook put another one in
  // its place. What gets opened is the result of the second lookup: if the hook swapped the
  // directory for a file, the open fails with not_directory.
  const ObjectPtr first = o;
  o = again();
  if (!o) return -1;
  if (o->type != Dir) {
    error = Errors().not_directory;
    return -1;
  }
  const int32_t h = Disk().OpenHandle(o, error);
  Disk().Ended(DiskCall::Open, first);
  return h;
}

FileTime ModifiedOf(const Object& o) { return o.modified; }

}  // namespace

// Stamps the handle with the opening thread's table; UsableHere compares the two later.
DirHandle::DirHandle(Native h) : h_(h), table_(testing_support::t_table) {}

bool DirHandle::UsableHere() const { return table_ == testing_support::t_table; }

DirHandle::~DirHandle() {
  if (IsOpen()) Disk().CloseHandle(FromNative(h_));
}

// The source is marked invalid, so the slot is closed once, by the new owner.
DirHandle::DirHandle(DirHandle&& o) noexcept : h_(o.h_), table_(o.table_), read_(o.read_) { o.h_ = kInvalid; }

DirHandle& DirHandle::operator=(DirHandle&& o) noexcept {
  if (this != &o) {
    // The slot held so far must be closed before `h_` is overwritten, or it would count against
    // the limit for good. The test for self-assignment keeps this from closing the handle being
    // moved.
    if (IsOpen()) Disk().CloseHandle(FromNative(h_));
    h_ = o.h_;
    table_ = o.table_;
    read_ = o.read_;
    o.h_ = kInvalid;
  }
  return *this;
}

DirHandle DirHandle::OpenPath(const std::string& path, OsError& error) {
  error = 0;
  const int32_t h =
      OpenDir(Disk().Resolve(path, true, error), error, [&] { return Disk().Resolve(path, true, error); });
  return h < 0 ? DirHandle() : DirHandle(ToNative<Native>(h));
}

// "/a/b/" opens "/a/" and gives the name "b". A root, a path without a separator, or a last name
// of "." or ".." gives a closed handle with an empty name and `error` 0, so callers must test the
// handle and not just the error.
DirHandle DirHandle::OpenParentOf(const std::string& path, std::string& name, OsError& error) {
  error = 0;
  name.clear();
  std::string p = path;
  while (p.size() > 1 && p.back() == kPathSep) p.pop_back();
  const size_t cut = p.find_last_of(kPathSep);
  if (cut == std::string::npos || cut + 1 >= p.size()) return DirHandle();
  name = p.substr(cut + 1);
  if (name == "." || name == "..") {
    name.clear();
    return DirHandle();
  }
  // The separator stays on the parent's path: for "/a" that leaves "/", where "" would not be on
  // the disk.
  return OpenPath(p.substr(0, cut + 1), error);
}

// Starts from the object the handle stands on, so it works after the directory was moved. `step`
// runs once to find whose hooks to run and again after them.
DirHandle DirHandle::OpenChild(std::string_view name, bool follow_link, OsError& error) const {
  error = 0;
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) {
    error = Errors().bad_handle;
    return DirHandle();
  }
  const auto step = [&]() -> ObjectPtr {
    ObjectPtr o = Disk().Step(self, name, follow_link, error);
    // A link where no link may be followed: as O_NOFOLLOW answers.
    if (o && !follow_link && o->type == Link) {
      error = Errors().not_directory;
      return nullptr;
    }
    return o;
  };
  const int32_t h = OpenDir(step(), error, step);
  return h < 0 ? DirHandle() : DirHandle(ToNative<Native>(h));
}

DirHandle DirHandle::OpenParent(OsError& error) const { return OpenChild("..", false, error); }

// A copy of the same open for this thread's table: the object the handle
// stands on, wherever it has moved, with no name looked up.
DirHandle DirHandle::CopyHere(OsError& error) const {
  error = 0;
  // No UsableHere test, since the handle usually belongs to another thread's table; the
  // constructor stamps the copy with the caller's. No hooks run, but the copy takes a slot and can
  // fail at the limit.
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!self) {
    error = Errors().bad_handle;
    return DirHandle();
  }
  const int32_t h = Disk().OpenHandle(self, error);
  if (h < 0) return DirHandle();
  DirHandle copy(ToNative<Native>(h));
  copy.read_ = true;
  return copy;
}

// The hook belongs to the entry found first, while the answer describes what stands there after
// the hook. `kind` and `id` are written only on success.
OsError DirHandle::LookAtChild(std::string_view name, EntryKind& kind, FileId& id) const {
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) return Errors().bad_handle;
  OsError error = 0;
  ObjectPtr o = Disk().Step(self, name, false, error);
  if (!o) return error;
  if (const OsError injected = Disk().Starting(DiskCall::Look, o)) return injected;
  o = Disk().Step(self, name, false, error);
  if (!o) return error;
  Guard g(Disk().Lock());
  kind = Disk().KindOf(o);
  id = {o->volume, o->file};
  return 0;
}

bool DirHandle::Id(FileId& id) const {
  OsError error = 0;
  return Id(id, error);
}

bool DirHandle::Id(FileId& id, OsError& error) const {
  error = 0;
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) {
    error = Errors().bad_handle;
    return false;
  }
  id = {self->volume, self->file};
  return true;
}

FileTime DirHandle::Modified() const {
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) return kUnknownTime;
  Guard g(Disk().Lock());
  return ModifiedOf(*self);
}

FileTime DirHandle::ChildModified(std::string_view name) const {
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) return kUnknownTime;
  OsError error = 0;
  // Not followed, so a link answers with its own time.
  const ObjectPtr o = Disk().Step(self, name, false, error);
  Guard g(Disk().Lock());
  return o ? ModifiedOf(*o) : kUnknownTime;
}

bool DirHandle::ChildId(std::string_view name, FileId& id) const {
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) return false;
  OsError error = 0;
  // Follows the link, so the identity is that of the target, unlike LookAtChild, which gives the
  // link's own.
  const ObjectPtr o = Disk().Step(self, name, true, error);
  if (!o) return false;
  id = {o->volume, o->file};
  return true;
}

// Nearest first, without the directory itself: for "a/b" the ids of "a", then of the root; the
// root adds none. When a directory above was removed the result is false, and ids already added
// stay in the list.
bool DirHandle::AncestorIds(std::vector<FileId>& ids) const {
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) return false;
  Guard g(Disk().Lock());
  const Object* at = self.get();
  for (; at != Disk().Root().get(); at = at->parent) {
    if (!at->parent) return false;
    ids.push_back({at->parent->volume, at->parent->file});
  }
  return true;
}

// Objects do not know their names, so each is searched for in its parent's entries. For "a/b" that
// collects "b", "a", which is appended in reverse; on failure `names` is left untouched.
bool DirHandle::PathNames(std::vector<std::string>& names) const {
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) return false;
  Guard g(Disk().Lock());
  std::vector<std::string> up;
  for (const Object* at = self.get(); at != Disk().Root().get(); at = at->parent) {
    if (!at->parent) return false;
    for (const auto& [n, o] : at->parent->entries)
      if (o.get() == at) up.push_back(n);
  }
  names.insert(names.end(), up.rbegin(), up.rend());
  return true;
}

// Judges the link itself, not its target. An `expected_file` of 0 accepts any link of that name.
bool DirHandle::TrustsLink(std::string_view name, uint64_t expected_file) const {
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) return false;
  OsError error = 0;
  const ObjectPtr o = Disk().Step(self, name, false, error);
  return o && o->type == Link && o->trusted && (expected_file == 0 || o->file == expected_file);
}

DirHandle DirHandle::OpenTrustedLink(std::string_view name, uint64_t expected_file, bool& trusted,
                                     OsError& error) const {
  trusted = false;
  error = 0;
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) return DirHandle();
  const ObjectPtr link = Disk().Step(self, name, false, error);
  // A missing or untrusted link is no failed open: the caller gets `trusted` false and `error` 0.
  // Once `trusted` is true, a closed handle comes with the reason.
  error = 0;
  if (!link || link->type != Link || !link->trusted || (expected_file != 0 && link->file != expected_file))
    return DirHandle();
  trusted = true;
  const auto target = [&] {
    ObjectPtr t = Disk().Target(link, error);
    if (!t && !error) error = Errors().not_found;
    return t;
  };
  const int32_t h = OpenDir(target(), error, target);
  DirHandle opened = h < 0 ? DirHandle() : DirHandle(ToNative<Native>(h));
  // The entry looked at again: what was opened is what the name leads to.
  OsError again = 0;
  // Objects are compared, so a new link with the same name and target counts as changed too.
  // `opened` then gives its slot back as it goes out of scope.
  if (opened.IsOpen() && Disk().Step(self, name, false, again) != link) {
    trusted = false;
    return DirHandle();
  }
  return opened;
}

OsError DirHandle::ReadEntries(const DirEntryFn& fn) const {
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) return Errors().bad_handle;
  read_ = true;
  if (const OsError injected = Disk().Starting(DiskCall::Read, self)) return injected;
  struct Entry {
    std::string name;
    EntryKind kind;
    uint32_t attr;
    uint64_t file;
  };
  // The entries are copied under the lock and handed out after it is released, so `fn` may remove
  // or open entries without disturbing the loop. Changes made meanwhile do not show in this
  // listing.
  std::vector<Entry> entries;
  {
    Guard g(Disk().Lock());
    // A directory removed while it was open reads as gone, as Linux answers.
    if (self.get() != Disk().Root().get() && !self->parent) return Errors().not_found;
    for (const auto& [n, o] : self->entries) {
      const EntryKind kind = Disk().KindOf(o);
      // A link to a directory carries both bits, any other link only the reparse bit, and a plain
      // file none.
      const uint32_t attr =
          (o->type == Link ? kAttrReparsePoint : 0) | (kind != EntryKind::Other ? kAttrDirectory : 0);
      entries.push_back({n, kind, attr, o->file});
    }
  }
  for (const Entry& e : entries) {
    DirEntryInfo info;
    info.name = e.name;
    info.kind = e.kind;
    info.attr = e.attr;
    info.file = e.file;
    // Stopping early is no error: the After hooks still run and the result is 0.
    if (!fn(info)) break;
  }
  Disk().Ended(DiskCall::Read, self);
  return 0;
}

bool DirHandle::ListsEntry(std::string_view name, uint64_t file, OsError& error) const {
  error = 0;
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) {
    error = Errors().bad_handle;
    return false;
  }
  const ObjectPtr o = Disk().Step(self, name, false, error);
  // An entry that is not there is an answer, not a failure, so only a bad handle leaves an error.
  error = 0;
  return o && o->file == file;
}

bool DirHandle::ListedName(std::string_view name, std::string& listed) const {
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  OsError error = 0;
  if (!UsableHere() || !self || !Disk().Step(self, name, false, error)) return false;
  // Step matches names exactly, so the listed name is the one asked for.
  listed.assign(name);
  return true;
}

bool DirHandle::IsMountRoot() const {
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) return false;
  Guard g(Disk().Lock());
  // A directory made with its own volume, as by MakeDirs("m", 2), differs from its parent here.
  // The root and a removed directory have no parent and answer false.
  return self->parent && self->parent->volume != self->volume;
}

namespace {
// The entry `name` of `self` that a removal acts on, into `o`, looked up
// again after a test's hook at the removal's start; the removal's result
// where nothing is there to remove or the hook failed it.
std::optional<RemoveResult> StepToRemove(const ObjectPtr& self, std::string_view name, ObjectPtr& o) {
  OsError error = 0;
  o = Disk().Step(self, name, false, error);
  if (o) {
    if (const OsError injected = Disk().Starting(DiskCall::Remove, o))
      return RemoveResult{RemoveStatus::Refused, injected};
    o = Disk().Step(self, name, false, error);
  }
  if (o) return std::nullopt;
  // An entry that a hook removed gives Gone with error 0. If the hook put another object there,
  // that one is passed on, and the caller's checks decide.
  return Errors().not_found == error ? RemoveResult{RemoveStatus::Gone, 0}
                                     : RemoveResult{RemoveStatus::Refused, error};
}
}  // namespace

// The checks go from identity to state: a wrong type or number is Changed, then entries left
// inside refuse it, then a mount does. They share one lock with the Unlink, so what was checked is
// what goes. For DirLink only the link is removed, its target stays.
RemoveResult DirHandle::RemoveChild(std::string_view name, EntryKind kind, uint64_t expected_file,
                                    bool /*clear_special*/) const {
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) return {RemoveStatus::Refused, Errors().bad_handle};
  ObjectPtr o;
  if (const std::optional<RemoveResult> r = StepToRemove(self, name, o)) return *r;
  {
    Guard g(Disk().Lock());
    const bool link = kind == EntryKind::DirLink;
    if ((link ? o->type != Link : o->type != Dir) || (expected_file != 0 && o->file != expected_file))
      return {RemoveStatus::Changed, 0};
    if (!o->entries.empty()) return {RemoveStatus::Refused, Errors().not_empty};
    if (o->type == Dir && o->volume != self->volume) return {RemoveStatus::Refused, Errors().busy};
    Disk().Unlink(o);
  }
  Disk().Ended(DiskCall::Remove, o);
  return {RemoveStatus::Removed, 0};
}

bool DirHandle::PlainFileId(std::string_view name, FileId& id) const {
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) return false;
  OsError error = 0;
  const ObjectPtr o = Disk().Step(self, name, false, error);
  if (!o || o->type != File) return false;
  id = {o->volume, o->file};
  return true;
}

// Volume and number must both match, and 0 is no wildcard here, unlike in RemoveChild.
RemoveResult DirHandle::RemoveFileChild(std::string_view name, const FileId& expected,
                                        bool /*clear_special*/) const {
  const ObjectPtr self = Disk().OfHandle(FromNative(h_));
  if (!UsableHere() || !self) return {RemoveStatus::Refused, Errors().bad_handle};
  ObjectPtr o;
  if (const std::optional<RemoveResult> r = StepToRemove(self, name, o)) return *r;
  {
    Guard g(Disk().Lock());
    if (o->type != File || o->volume != expected.volume || o->file != expected.file)
      return {RemoveStatus::Changed, 0};
    Disk().Unlink(o);
  }
  Disk().Ended(DiskCall::Remove, o);
  return {RemoveStatus::Removed, 0};
}

uint32_t GetAttributes(const std::string& path) {
  OsError error = 0;
  // The last name is not followed, so a link is described as a link, with the directory bit added
  // if it leads to a directory.
  const ObjectPtr o = Disk().Resolve(path, false, error);
  if (!o) return kInvalidAttributes;
  if (o->type == File) return 0x80;
  const EntryKind kind = Disk().KindOf(o);
  return (o->type == Link ? kAttrReparsePoint : 0) | (kind != EntryKind::Other ? kAttrDirectory : 0);
}

// The attributes are not stored; the result only tells whether something stands at the path.
bool SetAttributes(const std::string& path, uint32_t /*attr*/) {
  return GetAttributes(path) != kInvalidAttributes;
}

// Built from the handle calls, so hooks on the parent's open and on the entry's look and removal
// run here too. A link to a directory is removed itself.
int RemoveDir(const std::string& path) {
  std::string name;
  OsError error = 0;
  const DirHandle parent = DirHandle::OpenParentOf(path, name, error);
  if (!parent.IsOpen()) return error ? error : Errors().access_denied;
  EntryKind kind = EntryKind::Other;
  FileId id;
  if (const OsError e = parent.LookAtChild(name, kind, id)) return e;
  const RemoveResult r = parent.RemoveChild(name, kind, 0, false);
  // For a plain file the look gives Other, RemoveChild wants a directory and answers Changed with
  // error 0, and the result becomes not_directory.
  return r.status == RemoveStatus::Removed ? 0 : r.error ? r.error : Errors().not_directory;
}

bool IsGoneDir(const std::string& path) {
  OsError error = 0;
  const ObjectPtr o = Disk().Resolve(path, true, error);
  // A file in the directory's place also counts as gone.
  return o ? o->type != Dir : IsNotFoundError(error);
}

bool GetDirIdentity(const std::string& path, FileId& id, std::string& final_path) {
  OsError error = 0;
  const ObjectPtr o = Disk().Resolve(path, true, error);
  if (!o || o->type != Dir) return false;
  id = FileId{};
  id.volume = o->volume;
  id.file = o->file;
  // Left empty because volume and number already tell the directories of this disk apart. On
  // failure neither output is touched.
  final_path.clear();
  return true;
}

bool GetListingIdentity(const std::string& path, FileId& id) {
  std::string final_path;
  return GetDirIdentity(path, id, final_path);
}

void ProbeEntries(const std::string& path, const std::vector<std::string_view>& names,
                  const std::function<void(std::string_view name, EntryKind kind)>& fn) {
  OsError error = 0;
  const ObjectPtr dir = Disk().Resolve(path, true, error);
  if (!dir || dir->type != Dir) return;
  for (std::string_view n : names) {
    // Names that are not there are passed over without a call to `fn`. A link is found as itself,
    // and KindOf then looks at where it leads.
    const ObjectPtr o = Disk().Step(dir, n, false, error);
    if (o) fn(n, Disk().KindOf(o));
  }
}

void UseOwnHandleTableAndCredentials() {
  // A second call on the same thread keeps its table. Handles the thread opened before the first
  // call belong to table 0 and no longer pass UsableHere; CopyHere brings them over.
  if (testing_support::t_table == 0) testing_support::t_table = ++testing_support::g_tables;
}

int32_t RaiseOpenHandleLimit() { return Disk().HandleLimit(); }

// Nothing to reserve: `handles_` grows as handles are opened.
void ReserveHandles(int32_t /*count*/) {}

}  // namespace platform
