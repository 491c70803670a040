/*
 * Judges entries while a directory is read, a directory by the names seen in it, and a recorded
 * node when its turn comes. Classify and KeptWhole give verdicts that the listing stores in the
 * tree; Keeps later reads the node's flags before anything else. Questions to the disk go through
 * the callers' callbacks, after the tests that need none. With builtin_ false the built-in
 * protections fall silent, but the user's own markers still hold.
 */
#include "app/rules/rules.h"

#include <utility>

#include "app/rules/kept_attributes.h"
#include "app/rules/repository_metadata.h"

Rules::Rules(const std::vector<std::string>& exclude_masks, bool one_file_system, Protections protections,
             std::optional<JunkFiles> junk, EntryChoices choices)
    : exclusion_(exclude_masks),
      one_file_system_(one_file_system),
      builtin_(protections.builtin),
      tags_(std::move(protections.exclude_if_present)),
      junk_(std::move(junk)),
      choices_(choices) {
  // Otherwise known_ stays as default-built; its users test builtin_ first.
  if (builtin_) known_ = KnownDirectories::OfThisSystem();
}

KeepReason Rules::KeepsWholeByName(std::string_view name) const {
  return builtin_ ? RepositoryMetadataName(name) : KeepReason::None;
}

Rules::EntryVerdict Rules::Classify(const platform::DirEntryInfo& e, const MinAge& min_age, bool junk_allowed,
                                    EntryQuestions& ask) const {
  using Kind = EntryVerdict::Kind;
  if (e.kind == platform::EntryKind::Other) {
    // Junk by its name, a plain file, and no attribute that -k keeps.
    const bool junk = junk_allowed && junk_ && junk_->Matches(e.name) &&
                      !(choices_.keep_special && (e.attr & kSpecialAttributes) != 0) && ask.PlainFile();
    return {junk ? Kind::Junk : Kind::Content};
  }
  // Its identity (a link's target's) keeps it safe from links too.
  if (Excludes(e.name)) return {Kind::Excluded, KeepReason::None, 0, true};
  // A link not followed is content, as a file is.
  if (e.kind == platform::EntryKind::DirLink && (!choices_.follow_links || !ask.TrustsLink())) return {};
  EntryVerdict v{Kind::Listed};
  // Without a minimum age the time is never asked for.
  if (min_age.Any() && min_age.TooYoung(e.modified != platform::kUnknownTime ? e.modified : ask.Modified()))
    v.flags |= kTooYoung;
  v.kept = KeepsWholeByName(e.name);
  v.guard_identity = v.kept != KeepReason::None;
  v.flags |= SpecialAttributesFlags(choices_.keep_special, e.attr);
  return v;
}

uint16_t Rules::MainDirFlags(platform::FileTime modified, bool remove_main_dir,
                             const std::function<uint32_t()>& attributes) const {
  uint16_t flags = MinAgeNow().TooYoung(modified) ? kTooYoung : 0;
  if (remove_main_dir && choices_.keep_special) flags |= SpecialAttributesFlags(true, attributes());
  return flags;
}

KeepReason Rules::ContentScan::KeptWhole() const {
  // The built-in reasons go before the user's marker. A mailbox is no reason here, as it is
  // reported through Mailbox().
  if (rules_.builtin_) {
    if (bare_git_.Found()) return KeepReason::BareGitRepository;
    if (const KeepReason r = database_.Found(); r != KeepReason::None) return r;
  }
  return tagged_ ? KeepReason::Tagged : KeepReason::None;
}

bool Rules::Keeps(const ListedTree& tree, int32_t i,
                  const std::function<bool(platform::FileId& id)>& identity_now, KeepReason* found) const {
  const TreeNode& n = tree.Node(i);
  // Settles excluded, kept and too young nodes before any question to the disk.
  if (n.flags & kKeptByListing) return true;
  // What the listing did not open is known by what an open shows now.
  if (builtin_ && !(n.flags & (kOpened | kEntered | kForeign))) {
    platform::FileId id;
    const KeepReason known = identity_now(id) ? ByIdentity(id.volume, id.file) : KeepReason::None;
    if (known != KeepReason::None) {
      if (found) *found = known;
      return true;
    }
  }
  // For a node neither opened nor entered this may call identity_now a second time, so the
  // callback must bear repeated calls.
  return one_file_system_.Keeps(tree, i, identity_now);
}
