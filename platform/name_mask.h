// Exclusion masks: "*" for any run of characters, "?" for one, every other
// character matched with case ignored. Both builds match the same way: by
// code points (not UTF-16 units), folded with Unicode's simple case folding
// (the generated table of case_fold.h), so one mask means the same on every
// platform whatever the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

class NameMask {
 public:
  explicit NameMask(std::string_view mask);
  bool Matches(std::string_view name) const;

 private:
  // The mask's characters, folded once; kAnyRun and kAnyOne for the
  // wildcards. A byte outside valid UTF-8 is a character of its own.
  std::vector<uint32_t> units_;
};

// The folded character that starts at byte `i` of `text`, and its length in
// bytes (at least 1): a valid UTF-8 sequence (a surrogate's 3-byte form,
// which names from Windows may carry, included) gives its folded code point,
// any other byte a value above every code point.
uint32_t FoldedCharAt(std::string_view text, size_t i, size_t& length);

}  // namespace platform
