/*
 * Gives each of the three names its own bit and collects them from directories only; cur, new and
 * tmp together make 1 + 2 + 4 = 7.
 */
#include "app/rules/maildir.h"

#include "app/rules/marker_name.h"

namespace {

uint8_t PartBit(std::string_view name) {
  if (name.size() != 3) return 0;
  if (IsMarkerName(name, "cur")) return 1;
  if (IsMarkerName(name, "new")) return 2;
  if (IsMarkerName(name, "tmp")) return 4;
  return 0;
}

}  // namespace

void MaildirScan::See(std::string_view name, platform::EntryKind kind) {
  if (kind == platform::EntryKind::Dir) seen_ |= PartBit(name);
}

bool MaildirScan::IsMailboxPart(std::string_view name) { return PartBit(name) != 0; }
