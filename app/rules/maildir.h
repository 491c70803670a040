// A Maildir mailbox: a folder holding the directories cur, new and tmp, all
// three empty in an empty mailbox. Mail servers and clients see no mailbox
// without them, so where a directory holds all three, those three are kept
// (and entered: what is empty below them still goes).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

class MaildirScan {
 public:
  void See(std::string_view name, platform::EntryKind kind);
  bool Found() const { return seen_ == 7; }
  // Whether a subdirectory named `name` of a mailbox is one of its three.
  static bool IsMailboxPart(std::string_view name);

 private:
  uint8_t seen_ = 0;
};
