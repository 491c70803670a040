// The rules of a run, built once from the settings and shared by every tree:
// what the listing must not enter and what the run keeps whatever the
// directory holds. Each rule lives in app/rules/ (one file each) and decides
// from a directory's facts: its name, its kind, its identity, the names it
// holds, its time, its volume. The listing records the outcome in the tree
// (the node flags and the reason); one function decides from them for the
// real run and the preview alike.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/listed_tree.h"
#include "app/rules/bare_git_repository.h"
#include "app/rules/database_data.h"
#include "app/rules/exclude_if_present.h"
#include "app/rules/junk.h"
#include "app/rules/keep_reason.h"
#include "app/rules/known_directories.h"
#include "app/rules/maildir.h"
#include "app/rules/min_age.h"
#include "app/rules/name_exclusion.h"
#include "app/rules/one_file_system.h"
#include "platform/platform.h"

// The settings that decide what the listing makes of each entry.
struct EntryChoices {
  bool follow_links = true;         // directory links are entered (whose owner may be trusted)
  bool keep_special = false;        // -k: directories with special attributes are kept
  platform::FileTime min_age = -1;  // --min-age in nanoseconds; negative: none
};

// The protections of load-bearing directories.
struct Protections {
  bool builtin = false;                         // repositories, databases, mailboxes, system and user folders
  std::vector<std::string> exclude_if_present;  // the user's own markers
};

class Rules {
 public:
  // The masks are compiled here, once, and the known directories read.
  Rules(const std::vector<std::string>& exclude_masks, bool one_file_system, Protections protections = {},
        std::optional<JunkFiles> junk = std::nullopt, EntryChoices choices = {});

  // The junk files that go with their directory, or none without --junk.
  const JunkFiles* Junk() const { return junk_ ? &*junk_ : nullptr; }

  // Whether the user excluded any name, and whether `name` is one.
  bool HasExclusions() const { return exclusion_.Any(); }
  bool Excludes(std::string_view name) const { return exclusion_.Excludes(name); }

  // Whether a directory's name alone keeps it whole (repository metadata).
  KeepReason KeepsWholeByName(std::string_view name) const;
  // Whether a link's target whose path has `names` lies in one of the
  // system's own directories.
  bool InSystemDirectory(const std::vector<std::string>& names) const {
    return builtin_ && known_.InSystemDirectory(names);
  }
  // Whether links' targets are judged by the names on their way.
  bool GuardsTargets() const { return HasExclusions() || builtin_; }
  // What the directory with this identity is to the system or the user.
  KeepReason ByIdentity(uint64_t volume, uint64_t file) const {
    return builtin_ ? known_.Of(volume, file) : KeepReason::None;
  }

  // What the rules may ask of the disk about one entry, only when a rule
  // needs the answer.
  class EntryQuestions {
   public:
    virtual bool TrustsLink() = 0;              // a directory link whose owner may be followed
    virtual platform::FileTime Modified() = 0;  // its time, where the listing gave none
    virtual bool PlainFile() = 0;               // a file itself, not a link to one
   protected:
    ~EntryQuestions() = default;
  };
  // What the rules make of one entry of a directory being read.
  struct EntryVerdict {
    enum class Kind : uint8_t {
      Content,   // counts as content of its directory, as a file does
      Junk,      // a junk file, which goes with its directory
      Excluded,  // excluded: neither entered nor removed
      Listed,    // a directory (or followed link) the tree records
    };
    Kind kind = Kind::Content;
    KeepReason kept = KeepReason::None;  // Listed: kept whole by its name
    uint16_t flags = 0;                  // Listed: the node flags of the rules that keep it
    bool guard_identity = false;         // its identity is kept out of every link's reach
  };
  // The moment --min-age counts from, taken now: a directory's age is the
  // one its listing sees.
  MinAge MinAgeNow() const { return MinAge(choices_.min_age); }
  // The one decision on entry `e` of a directory being read; `junk_allowed`
  // where the directory is a real one (a link's target is never cleaned of
  // junk), `min_age` the directory's moment.
  EntryVerdict Classify(const platform::DirEntryInfo& e, const MinAge& min_age, bool junk_allowed,
                        EntryQuestions& ask) const;
  // The flags of the rules that keep the main directory, whose time the
  // listing reads as `modified` and whose attributes `attributes` gives
  // (asked only with -k and -d).
  uint16_t MainDirFlags(platform::FileTime modified, bool remove_main_dir,
                        const std::function<uint32_t()>& attributes) const;

  // One directory's entries as the listing reads them, for the rules that
  // judge a directory by what it holds.
  class ContentScan {
   public:
    explicit ContentScan(const Rules& rules) : rules_(rules) {}
    void See(std::string_view name, platform::EntryKind kind) {
      if (rules_.builtin_) {
        bare_git_.See(name, kind);
        database_.See(name, kind);
        maildir_.See(name, kind);
      }
      if (!tagged_ && rules_.tags_.Any() && rules_.tags_.Marks(name)) tagged_ = true;
    }
    // The reason the directory is kept whole, or None.
    KeepReason KeptWhole() const;
    // Whether its subdirectories cur, new and tmp are a mailbox's.
    bool Mailbox() const { return maildir_.Found(); }

   private:
    const Rules& rules_;
    BareGitScan bare_git_;
    DatabaseDataScan database_;
    MaildirScan maildir_;
    bool tagged_ = false;
  };
  ContentScan Scan() const { return ContentScan(*this); }

  // Whether a directory on `volume` lies on another file system than the
  // main directory's `main_volume` while the run is to stay on that one.
  bool Foreign(uint64_t volume, uint64_t main_volume) const {
    return one_file_system_.Foreign(volume, main_volume);
  }

  // Whether the rules keep node `i` of `tree` whatever it holds: it is
  // excluded or holds what is excluded (so everything above an exclusion
  // stays), a protection keeps it, it changed more recently than the
  // minimum age, -k keeps it for its attributes, or it lies (a link: its target) on another file system
  // while the run stays on the main directory's. `identity_now` gives the
  // identity an open of the node shows now, or false; it is asked only when
  // the listing did not open it.
  // `found` receives the reason when the identity an open shows now is
  // what keeps it.
  bool Keeps(const ListedTree& tree, int32_t i, const std::function<bool(platform::FileId& id)>& identity_now,
             KeepReason* found = nullptr) const;

 private:
  NameExclusion exclusion_;
  OneFileSystem one_file_system_;
  bool builtin_;
  ExcludeIfPresent tags_;
  KnownDirectories known_;
  std::optional<JunkFiles> junk_;
  EntryChoices choices_;
};
