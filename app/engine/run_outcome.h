// The run's own vocabulary of what came of a directory, beside the OS's
// error codes (platform::OsError), which it carries only as the OS's reason.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Why the run could not have a directory the listing saw: the OS's reason
// for a failed open, or that what stands in its place now is not what the
// listing saw (another identity; a link or a file where a real directory
// was listed).
struct OpenFailure {
  platform::OsError os = 0;
  bool changed = false;

  static OpenFailure Changed() { return {0, true}; }
  explicit operator bool() const { return os != 0 || changed; }
};

// How a directory's attempt ended.
enum class Outcome : uint8_t {
  Removed,
  GoneAlready,  // nothing stood there any more: as good as removed
  Refused,      // the OS refused, with its reason when it gave one
  Changed,      // not the directory the listing saw: left in place
  StillThere,   // the OS claimed success, yet it stands
};

struct RunOutcome {
  Outcome kind = Outcome::Removed;
  platform::OsError error = 0;  // the OS's reason, with Refused; 0 when it gave none

  bool Succeeded() const { return kind == Outcome::Removed || kind == Outcome::GoneAlready; }
};

// What a removal call's result means for the run: a refusal without the
// OS's reason is the OS claiming success for a directory that stands.
inline RunOutcome FromRemoval(const platform::RemoveResult& r) {
  switch (r.status) {
    case platform::RemoveStatus::Removed:
      return {Outcome::Removed};
    case platform::RemoveStatus::Gone:
      return {Outcome::GoneAlready};
    case platform::RemoveStatus::Changed:
      return {Outcome::Changed};
    case platform::RemoveStatus::Refused:
      break;
  }
  return r.error ? RunOutcome{Outcome::Refused, r.error} : RunOutcome{Outcome::StillThere};
}
