/*
 * Looks up a reason's key, text and wholeness in one constant table indexed by the enum's value,
 * so the three public functions draw on the same row.
 */
#include "app/rules/keep_reason.h"

#include <array>

namespace {

struct Words {
  std::string_view key, text;
  bool whole;
};

// The rows stand in the order of KeepReason: Tagged is 12 and finds the row "exclude-if-present".
// A reason inserted into the enum needs its row at the same place, or the reasons after it get a
// neighbour's words.
constexpr std::array<Words, 17> kWords = {{
    {"", "", false},
    {"git-metadata", "Git repository metadata", true},
    {"mercurial-metadata", "Mercurial repository metadata", true},
    {"subversion-metadata", "Subversion working copy metadata", true},
    {"bazaar-metadata", "Bazaar repository metadata", true},
    {"darcs-metadata", "Darcs repository metadata", true},
    {"cvs-metadata", "CVS working copy metadata", true},
    {"jujutsu-metadata", "Jujutsu repository metadata", true},
    {"pijul-metadata", "Pijul repository metadata", true},
    {"bare-git-repository", "bare Git repository", true},
    {"postgresql-data", "PostgreSQL data directory", true},
    {"mysql-data", "MySQL or MariaDB data directory", true},
    {"exclude-if-present", "holds a name given with --exclude-if-present", true},
    {"maildir", "Maildir mailbox folder", false},
    {"system-directory", "the system's own directory", true},
    {"system-layout", "a directory of the system's layout", false},
    {"user-folder", "the user's own folder", false},
}};

const Words& Of(KeepReason reason) {
  const auto i = static_cast<size_t>(reason);
  // A value past the table reads as None: empty words, not kept whole.
  return i < kWords.size() ? kWords[i] : kWords[0];
}

}  // namespace

std::string_view KeepReasonKey(KeepReason reason) { return Of(reason).key; }
std::string_view KeepReasonText(KeepReason reason) { return Of(reason).text; }
bool KeepsWhole(KeepReason reason) { return Of(reason).whole; }
