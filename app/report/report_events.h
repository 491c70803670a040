// What the run tells its report: each event says what happened (the kind of
// a failure, the OS's code, the rule that kept a directory), never how it is
// worded. The text report and the JSON report each word the events in their
// own form.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "app/engine/run_outcome.h"
#include "app/rules/keep_reason.h"
#include "platform/platform.h"

// What an attempt removes.
enum class Subject : uint8_t { Directory, Link, File };

// Why an attempt failed.
enum class FailureKind : uint8_t {
  None,
  OsRefused,        // the OS refused, with its code
  Changed,          // not what the listing saw: left in place
  StillThere,       // the OS claimed success, yet it stands
  FileLeft,         // a junk file of the directory could not be removed
  UnexpectedError,  // an error of the run itself, with its message
};

struct Failure {
  FailureKind kind = FailureKind::None;
  platform::OsError code = 0;  // with OsRefused; 0 when the OS gave none
  std::string message;         // with UnexpectedError

  Failure() = default;
  explicit Failure(FailureKind k, platform::OsError c = 0, std::string m = {})
      : kind(k), code(c), message(std::move(m)) {}

  static Failure Os(platform::OsError code) { return Failure(FailureKind::OsRefused, code); }
  static Failure Unexpected(std::string message) {
    return Failure(FailureKind::UnexpectedError, 0, std::move(message));
  }
  // The failure an attempt's outcome stands for (None for a success).
  static Failure Of(const RunOutcome& outcome) {
    switch (outcome.kind) {
      case Outcome::Refused:
        return Os(outcome.error);
      case Outcome::Changed:
        return Failure(FailureKind::Changed);
      case Outcome::StillThere:
        return Failure(FailureKind::StillThere);
      case Outcome::Removed:
      case Outcome::GoneAlready:
        break;
    }
    return {};
  }
};

enum class AttemptResult : uint8_t { Removed, Failed, WouldRemove };

// An attempt that ended, or one a preview found the run would make.
struct AttemptEvent {
  std::string path;
  Subject subject = Subject::Directory;
  AttemptResult result = AttemptResult::Removed;
  Failure failure;         // with Failed
  bool uncertain = false;  // with WouldRemove: content the listing could not read leaves it to the OS
};

// Why a directory was not listed.
enum class ListingFailureKind : uint8_t {
  OsRefused,      // the OS refused, with its code
  UntrustedLink,  // a named directory is a directory link of another user: not followed
  Changed,        // a named directory is not what was named: another object stands there now
};

// A directory whose listing failed with the OS's `code`, or one the run
// refused to list.
struct ListingFailureEvent {
  std::string path;
  platform::OsError code = 0;  // with OsRefused
  ListingFailureKind kind = ListingFailureKind::OsRefused;
};

// A named directory that is gone before its tree's turn (an earlier tree
// removed it, or in a preview would): a note, not an error.
struct GoneEvent {
  std::string path;
};

// A directory (a directory link when `link`) that a rule kept, with the rule's reason.
struct KeptEvent {
  std::string path;
  bool link = false;
  KeepReason reason = KeepReason::None;
};

struct RunCounts {
  int32_t All = 0;
  int32_t Empty = 0;
  int32_t Removed = 0;
  int32_t Errors = 0;
  int32_t FilesRemoved = 0;  // junk files (--junk)
};

// The end of the report: the counts, and whether an interrupt cut the run short.
struct SummaryEvent {
  RunCounts counts;
  bool interrupted = false;
};
