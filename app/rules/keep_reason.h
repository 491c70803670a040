// Why a rule keeps a directory that programs need, whatever it holds: the
// one list of the protections' reasons, each with a stable key for the JSON
// report and the words the text report and the screens use.
#pragma once

#include <cstdint>
#include <string_view>

enum class KeepReason : uint8_t {
  None,
  GitMetadata,
  MercurialMetadata,
  SubversionMetadata,
  BazaarMetadata,
  DarcsMetadata,
  CvsMetadata,
  JujutsuMetadata,
  PijulMetadata,
  BareGitRepository,
  PostgresData,
  MysqlData,
  Tagged,  // holds a name given with --exclude-if-present
  Mailbox,
  SystemDirectory,
  SystemLayout,  // a place the system's layout needs, holding the users' data
  UserFolder,
};

// "git-metadata", "postgresql-data", ...; empty for None.
std::string_view KeepReasonKey(KeepReason reason);
// "Git repository metadata", ...; empty for None.
std::string_view KeepReasonText(KeepReason reason);
// Whether a directory kept for `reason` is kept whole: never entered, so
// nothing below it goes either. The others are entered, and only they stay.
bool KeepsWhole(KeepReason reason);
